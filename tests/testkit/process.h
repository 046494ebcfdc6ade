// Running a program as a process for a test: its arguments, what it reads on
// standard input, additions to its environment and a time bound go in; its
// standard output, standard error and exit status come back.
//
//   const process::Outcome got = process::Run({.Path = "./aql.test", .Args = {"-test.v"}});
//   EXPECT_EQ(got.Status, 0);
//
// Knows nothing of the program it runs; fit for any test that runs one.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace process {

struct Command {
    std::string Path{};               // the program
    std::string Argv0{};              // the name it is run under; Path when empty
    std::vector<std::string> Args{};  // the arguments after that name
    std::string Stdin{};              // all it reads on standard input, then the end
    std::vector<std::string> Env{};   // "NAME=value" entries that add to or replace the environment
    std::chrono::milliseconds Timeout{120'000};  // killed when it runs longer
};

struct Outcome {
    std::string Stdout{};
    std::string Stderr{};
    int Status = -1;        // the exit status, 128 + the signal when a signal ended it, -1 when it did not start
    bool TimedOut = false;  // killed for running past the command's timeout
};

// Runs the command to its end, or until its timeout.
[[nodiscard]] Outcome Run(const Command& command);

}  // namespace process
