#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace support {

namespace {

// The environment with the command's entries in place of those of the same
// name.
std::vector<std::string> environment(const std::vector<std::string>& added) {
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env(added);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(added.begin(), added.end(),
                                          [&](const std::string& a) { return nameOf(a) == nameOf(entry); });
        if (!replaced) env.emplace_back(entry);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
};

// Both ends close on exec: the program keeps only what is moved onto its
// standard streams.
bool makePipe(Pipe& pipe) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe = {fds[0], fds[1]};
    return true;
}

// The test writes to pipes whose reader may be gone: a failed write, not a
// signal that ends the test.
void ignoreBrokenPipesInTheTest() {
    static const bool ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
}

int statusOf(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

int reap(int pid) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return statusOf(wstatus);
}

// The program's status once it ends, or nothing when the deadline comes
// first. Polled, since a process cannot be waited for with a time bound;
// the first looks come soon, as most programs end when their output does.
std::optional<int> waitUntil(int pid, std::chrono::steady_clock::time_point deadline) {
    for (std::chrono::milliseconds pause{1};; pause = std::min(2 * pause, std::chrono::milliseconds{50})) {
        int wstatus = 0;
        if (::waitpid(pid, &wstatus, WNOHANG) == pid) return statusOf(wstatus);
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
    }
}

// The program's side of its standard streams: a pipe end or a file, or
// the test's own stream when neither.
struct Streams {
    int in = -1;
    std::string inPath;
    int out = -1;
    std::string outPath;
    int err = -1;
    std::string errPath;
};

// In the child between fork and exec, so only calls that are safe there.
[[noreturn]] void becomeProgram(const Command& command, const Streams& streams, char** argv, char** envp,
                                int report) {
    const auto fail = [report] {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        _exit(127);
    };
    const auto place = [&](int fd, const std::string& path, int flags, int target) {
        if (!path.empty() && (fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600)) < 0) fail();
        if (fd >= 0 && ::dup2(fd, target) < 0) fail();
    };
    place(streams.in, streams.inPath, O_RDONLY, STDIN_FILENO);
    place(streams.out, streams.outPath, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    place(streams.err, streams.errPath, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
    ::signal(SIGPIPE, command.IgnoreBrokenPipe ? SIG_IGN : SIG_DFL);
    if (command.AddressSpace != 0) {
        const struct rlimit limit = {.rlim_cur = command.AddressSpace, .rlim_max = command.AddressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) fail();
    }
    ::execve(command.Path.c_str(), argv, envp);
    fail();
    _exit(127);
}

// Starts the program with the given streams; its pid, or -1 when it did not
// start. The streams' pipe ends are the caller's to close.
int start(const Command& command, const Streams& streams) {
    std::vector<std::string> argvTexts{command.Argv0.empty() ? command.Path : command.Argv0};
    argvTexts.insert(argvTexts.end(), command.Args.begin(), command.Args.end());
    std::vector<std::string> envTexts = environment(command.Env);
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp = pointers(envTexts);

    // The child writes the errno of a failed start here; the pipe closes on
    // a successful exec, so an empty read means the program runs.
    Pipe report;
    if (!makePipe(report)) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report.read);
        becomeProgram(command, streams, argv.data(), envp.data(), report.write);
    }
    closeFd(report.write);
    if (pid < 0) {
        closeFd(report.read);
        return -1;
    }
    int error = 0;
    ssize_t n;
    do n = ::read(report.read, &error, sizeof error);
    while (n < 0 && errno == EINTR);
    closeFd(report.read);
    if (n > 0) {
        (void)reap(pid);
        return -1;
    }
    return pid;
}

}  // namespace

Outcome Run(const Command& command) {
    ignoreBrokenPipesInTheTest();
    Outcome outcome;
    Pipe in, out, err;
    const bool piped = (!command.StdinPath.empty() || makePipe(in)) && (!command.StdoutPath.empty() || makePipe(out)) &&
                       (!command.StderrPath.empty() || makePipe(err));
    const Streams streams{in.read, command.StdinPath, out.write, command.StdoutPath, err.write, command.StderrPath};
    const int pid = piped ? start(command, streams) : -1;
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (pid < 0) {
        for (int* fd : {&in.write, &out.read, &err.read}) closeFd(*fd);
        return outcome;
    }

    // Feed standard input and drain both outputs together, so that a
    // program that writes much before it reads cannot block either side.
    if (in.write >= 0) ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    if (command.Stdin.empty()) closeFd(in.write);
    std::size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + command.Timeout;
    while (out.read >= 0 || err.read >= 0 || in.write >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            outcome.TimedOut = true;
            break;
        }
        pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
        if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
        const auto drain = [](pollfd& fd, int& owned, std::string& into) {
            if (fd.fd < 0 || fd.revents == 0) return;
            char buffer[65536];
            const ssize_t n = ::read(fd.fd, buffer, sizeof(buffer));
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                closeFd(owned);
            }
        };
        drain(fds[0], out.read, outcome.Stdout);
        drain(fds[1], err.read, outcome.Stderr);
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(in.write, command.Stdin.data() + written, command.Stdin.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == command.Stdin.size()) closeFd(in.write);
        }
    }
    for (int* fd : {&in.write, &out.read, &err.read}) closeFd(*fd);
    const std::optional<int> status = outcome.TimedOut ? std::nullopt : waitUntil(pid, deadline);
    if (!status) {
        ::kill(pid, SIGKILL);
        outcome.TimedOut = true;
    }
    outcome.Status = status ? *status : reap(pid);
    return outcome;
}

Child Spawn(const Command& command) {
    ignoreBrokenPipesInTheTest();
    Pipe in, out;
    if (!makePipe(in) || (command.StdoutPath.empty() && !makePipe(out))) {
        for (int* fd : {&in.read, &in.write, &out.read, &out.write}) closeFd(*fd);
        throw std::runtime_error("pipe failed");
    }
    if (command.NonBlockingStdin && ::fcntl(in.read, F_SETFL, ::fcntl(in.read, F_GETFL) | O_NONBLOCK) != 0) {
        for (int* fd : {&in.read, &in.write, &out.read, &out.write}) closeFd(*fd);
        throw std::runtime_error("fcntl failed");
    }
    const Streams streams{in.read, {}, out.write, command.StdoutPath, -1, command.StderrPath};
    const int pid = start(command, streams);
    closeFd(in.read);
    closeFd(out.write);
    if (pid < 0) {
        closeFd(in.write);
        closeFd(out.read);
        throw std::runtime_error(command.Path + " did not start");
    }
    return Child{.Pid = pid, .In = in.write, .Out = out.read};
}

int WaitAtMost(Child& child, std::chrono::milliseconds bound) {
    if (child.Ended) return *child.Ended;
    if ((child.Ended = waitUntil(child.Pid, std::chrono::steady_clock::now() + bound))) return *child.Ended;
    ::kill(child.Pid, SIGKILL);
    child.Ended = reap(child.Pid);
    return killedAtTheBound;
}

int Finish(Child& child) {
    closeFd(child.In);
    closeFd(child.Out);
    if (!child.Ended) child.Ended = reap(child.Pid);
    return *child.Ended;
}

}  // namespace support
