// Running the built command as a process, for the command's tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cmdtest {

// What a finished run left behind.
struct Outcome {
    int status = -1;  // the exit status; -1 when the process did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the command with args and input as its standard input, and waits
// for it. Standard output goes to outPath when one is given (then out stays
// empty).
[[nodiscard]] Outcome RunCommand(const std::vector<std::string>& args, std::string_view input = {},
                          const std::string& outPath = {});

// The same for another program, given by its path.
[[nodiscard]] Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                                 std::string_view input = {});

// A running command whose standard input and output are pipes.
struct Piped {
    int pid = -1;
    int in = -1;   // write end of its standard input
    int out = -1;  // read end of its standard output
};

// How Spawn sets up the command's process; the defaults leave it as the
// test's own.
struct SpawnSetup {
    std::string outPath;             // standard output to this file instead of a pipe (out is then -1)
    std::string errPath;             // standard error to this file instead of the test's
    bool nonBlockingInput = false;   // standard input opened non-blocking
    bool ignoreBrokenPipe = false;   // SIGPIPE ignored, so that a write to a closed pipe fails instead
    std::size_t addressSpace = 0;    // bytes of address space the process may map; 0: no limit
};

// Starts the command with args.
[[nodiscard]] Piped Spawn(const std::vector<std::string>& args, const SpawnSetup& setup = {});

// Closes what is left of the pipes and waits for the command; its exit status.
int Finish(Piped& child);

// Waits for the command at most `seconds`, then kills it; its exit status,
// or -2 when it had to be killed. Closes nothing.
int WaitAtMost(const Piped& child, int seconds);

// The contents of a file.
[[nodiscard]] std::string ReadFile(const std::string& path);

// Whether the tests run under AddressSanitizer, whose shadow memory needs
// more address space than a limit on it leaves.
[[nodiscard]] constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// The path of the built command.
[[nodiscard]] std::string CommandPath();

// A file in a fresh temporary folder holding contents; the folder goes with
// the test process.
[[nodiscard]] std::string TempFile(std::string_view name, std::string_view contents);

}  // namespace cmdtest
