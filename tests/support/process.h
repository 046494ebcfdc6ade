// Running a program as a process for a test. Run takes its arguments, what
// it reads on standard input, additions to its environment and a time bound,
// and gives back its standard output, standard error and exit status. Spawn
// starts it with pipes the test writes and reads itself, for a test that
// talks to a running program.
//
//   const support::Outcome got = support::Run({.Path = "./aql.test", .Args = {"-test.v"}});
//   EXPECT_EQ(got.Status, 0);
//
//   support::Child child = support::Spawn({.Path = command, .Args = {"--lines"}});
//   write(child.In, line.data(), line.size());
//   ... read(child.Out, ...) ...
//   EXPECT_EQ(support::Finish(child), 0);
//
// What a command sets up (files, limits, signals) is set in the program's
// process only, never in the test's. Knows nothing of the program it runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct Command {
    std::string Path{};               // the program
    std::string Argv0{};              // the name it is run under; Path when empty
    std::vector<std::string> Args{};  // the arguments after that name
    std::vector<std::string> Env{};   // "NAME=value" entries that add to or replace the environment
    std::string Stdin{};              // Run: all it reads on standard input, then the end
    std::string StdinPath{};          // Run: standard input read from this file instead, as a redirection gives it
    std::string StdoutPath{};         // standard output written to this file instead of a pipe
    std::string StderrPath{};         // standard error written to this file instead of a pipe (Run) or the test's own (Spawn)
    bool NonBlockingStdin = false;    // Spawn: its standard input opened non-blocking
    bool IgnoreBrokenPipe = false;    // SIGPIPE ignored, so that a write to a closed pipe fails instead of ending it
    std::size_t AddressSpace = 0;     // bytes of address space it may map; 0: no limit
    std::chrono::milliseconds Timeout{120'000};  // Run: killed when it runs longer
};

struct Outcome {
    std::string Stdout{};   // empty when it went to a file
    std::string Stderr{};   // empty when it went to a file
    int Status = -1;        // the exit status, 128 + the signal when a signal ended it, -1 when it did not start
    bool TimedOut = false;  // killed for running past the command's timeout
};

// Runs the command to its end, or until its timeout.
[[nodiscard]] Outcome Run(const Command& command);

// A program started by Spawn. Its ends of the pipes belong to the test.
struct Child {
    int Pid = -1;
    int In = -1;   // write end of its standard input
    int Out = -1;  // read end of its standard output; -1 when it goes to a file
    std::optional<int> Ended{};  // its status, once waited for
};

// Starts the command; throws std::runtime_error when it cannot start.
// From the first Run or Spawn on, the test process ignores SIGPIPE: a write
// to a program that has gone fails instead of ending the test.
[[nodiscard]] Child Spawn(const Command& command);

// What WaitAtMost returns for a program it had to kill.
constexpr int killedAtTheBound = -2;

// Waits for the program at most `bound`, then kills it; its status as in
// Outcome, or killedAtTheBound. Closes nothing.
int WaitAtMost(Child& child, std::chrono::milliseconds bound);

// Closes the test's ends of the pipes that are left and waits for the
// program, unless that was done; its status as in Outcome.
int Finish(Child& child);

// Whether the tests run under AddressSanitizer, whose shadow memory needs
// more address space than a limit on it leaves.
[[nodiscard]] constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

}  // namespace support
