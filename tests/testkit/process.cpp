/*
 * Runs one program, feeding its standard input and collecting both outputs and the exit status,
 * with a deadline on the exchange. Run makes three pipes, starts the program on their far ends,
 * moves the data in a single poll loop and then reaps the process. The parent has to close its
 * copies of the program's ends before that loop, since an output reports its end only once no
 * writer is left. A descriptor of -1 means closed, which both the cleanup and the polling rely on.
 */
#include "tests/testkit/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

extern char** environ;

namespace process {

namespace {

// The environment with the command's entries in place of those of the same
// name.
std::vector<std::string> environment(const std::vector<std::string>& added) {
    // An entry without '=' counts as all name, because substr then takes the whole text. Given
    // A=1, an inherited A=0 is dropped and AB=2 stays.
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

// The pointers lead into the strings themselves, so the vector must outlive the spawn and stay
// unchanged after this call.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe makePipe() {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of the program, while the dup2 copies lose the
    // flag. An inherited in.write would keep the program's own input from ever ending.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    return {fds[0], fds[1]};
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Outcome Run(const Command& command) {
    Outcome outcome;
    Pipe in = makePipe(), out = makePipe(), err = makePipe();
    // Checking the read ends is enough, as makePipe sets both ends or neither.
    if (in.read < 0 || out.read < 0 || err.read < 0) {
        for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read, &err.write}) closeFd(*fd);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

    std::vector<std::string> argvTexts{command.Argv0.empty() ? command.Path : command.Argv0};
    argvTexts.insert(argvTexts.end(), command.Args.begin(), command.Args.end());
    std::vector<std::string> envTexts = environment(command.Env);
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp = pointers(envTexts);

    pid_t pid = 0;
    const bool started = posix_spawn(&pid, command.Path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (!started) {
        for (int* fd : {&in.write, &out.read, &err.read}) closeFd(*fd);
        return outcome;
    }

    // Feed standard input and drain both outputs together, so that a
    // program that writes much before it reads cannot block either side.
    ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading early must not end the test
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    if (command.Stdin.empty()) closeFd(in.write);
    std::size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + command.Timeout;
    // Runs until both outputs are closed; input not yet taken does not prolong it.
    while (out.read >= 0 || err.read >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            outcome.TimedOut = true;
            break;
        }
        // poll skips negative descriptors and sets their revents to 0, so closed ends need no
        // special case.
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
            // A full pipe or an interrupted call is tried again. Sending the last byte closes the
            // input, so that the program sees its end.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == command.Stdin.size()) closeFd(in.write);
        }
    }
    for (int* fd : {&in.write, &out.read, &err.read}) closeFd(*fd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported the way shells do it: SIGKILL, number 9, gives 137.
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace process
