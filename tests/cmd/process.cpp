/*
 * Runs a program in a child process with its standard streams redirected, and hands back its exit
 * status and what it wrote. Runs that are waited for at once pass their data through files in one
 * temporary folder, while a spawned command is tied to the caller by pipes. Either way the
 * argument vector is built before fork, and the child only redirects, sets its limits and calls
 * execv. Status 126 marks a failed setup in the child, 127 a failed execv.
 */
#include "tests/cmd/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cmdtest {
namespace {

const std::filesystem::path& tempFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "query2aql-cmd-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return std::filesystem::path(pattern);
    }();
    // Constructed after folder, so destroyed before it: the path is still alive when the
    // destructor uses it. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    static const struct Remover {
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remover;
    return folder;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The argument vector of a program, its path first.
struct Argv {
    Argv(const std::string& program, const std::vector<std::string>& args) : strings{program} {
        strings.insert(strings.end(), args.begin(), args.end());
        // Taken only once strings is complete, since growing the vector would move the strings and
        // leave these pointers dangling.
        for (std::string& arg : strings) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

int waitFor(pid_t child) {
    int wstatus = 0;
    while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace

std::string CommandPath() { return QUERY2AQL_COMMAND; }

std::string TempFile(std::string_view name, std::string_view contents) {
    const std::filesystem::path path = tempFolder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(contents.data(), contents.size());
    return path.string();
}

namespace {

Outcome run(const std::string& program, const std::vector<std::string>& args, std::string_view input,
            const std::string& outPath) {
    static int runs = 0;
    const std::string stem = "run" + std::to_string(++runs);
    // With input and output in files, the parent need not feed and drain the child at the same
    // time, so a large output cannot block either.
    const std::string in = TempFile(stem + ".in", input);
    const std::filesystem::path out = outPath.empty() ? tempFolder() / (stem + ".out") : std::filesystem::path(outPath);
    const std::filesystem::path err = tempFolder() / (stem + ".err");
    Argv argv(program, args);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips static destructors, so the child does not delete the temporary folder its
        // parent still uses.
        if (inFd < 0 || outFd < 0 || errFd < 0) _exit(126);
        dup2(inFd, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execv(argv.pointers[0], argv.pointers.data());
        _exit(127);
    }
    Outcome outcome;
    outcome.status = waitFor(child);
    if (outPath.empty()) outcome.out = slurp(out);
    outcome.err = slurp(err);
    return outcome;
}

}  // namespace

Outcome RunCommand(const std::vector<std::string>& args, std::string_view input, const std::string& outPath) {
    return run(CommandPath(), args, input, outPath);
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, std::string_view input) {
    return run(program, args, input, {});
}

Piped Spawn(const std::vector<std::string>& args, const SpawnSetup& setup) {
    int in[2], out[2];
    // Close-on-exec drops the original descriptors at execv, while the dup2 copies stay open.
    // Otherwise the command would hold the write end of its own standard input and never see its
    // end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The flag belongs to the open pipe end, so the child's dup2 copy shares it; the caller's
    // writes to in[1] still block.
    if (setup.nonBlockingInput && fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK) != 0)
        throw std::runtime_error("fcntl failed");
    Argv argv(CommandPath(), args);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only the child's own limits and signals change, never the test's.
        dup2(in[0], STDIN_FILENO);
        const int outFd = setup.outPath.empty() ? out[1] : open(setup.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0) _exit(126);
        dup2(outFd, STDOUT_FILENO);
        if (!setup.errPath.empty()) {
            const int errFd = open(setup.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (errFd < 0) _exit(126);
            dup2(errFd, STDERR_FILENO);
        }
        if (setup.ignoreBrokenPipe) signal(SIGPIPE, SIG_IGN);
        if (setup.addressSpace != 0) {
            const struct rlimit limit = {.rlim_cur = setup.addressSpace, .rlim_max = setup.addressSpace};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        execv(argv.pointers[0], argv.pointers.data());
        _exit(127);
    }
    // The parent gives up the child's ends: while it held out[1], reading out[0] would never reach
    // the end of output.
    close(in[0]);
    close(out[1]);
    if (!setup.outPath.empty()) {
        close(out[0]);
        out[0] = -1;
    }
    return Piped{.pid = child, .in = in[1], .out = out[0]};
}

// Two seconds make 20 polls, 0.1 s apart; zero kills at once without a poll. Both ways out reap
// the child, so its pid must not be waited for again.
int WaitAtMost(const Piped& child, int seconds) {
    // Polled, since a process cannot be waited for with a time bound.
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        int wstatus = 0;
        const pid_t done = waitpid(child.pid, &wstatus, WNOHANG);
        if (done == child.pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        usleep(100'000);
    }
    kill(child.pid, SIGKILL);
    (void)waitFor(child.pid);
    return -2;
}

std::string ReadFile(const std::string& path) { return slurp(path); }

int Finish(Piped& child) {
    // Closing the input first lets a command that reads to the end finish. Output not yet read is
    // lost here, so callers read it before; the -1 values keep a second close from hitting a
    // reused descriptor.
    if (child.in >= 0) close(child.in);
    if (child.out >= 0) close(child.out);
    child.in = child.out = -1;
    return waitFor(child.pid);
}

}  // namespace cmdtest
