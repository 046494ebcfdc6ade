// Running the built command as a process, for the command's tests.
#pragma once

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

// A running command whose standard input and output are pipes.
struct Piped {
    int pid = -1;
    int in = -1;   // write end of its standard input
    int out = -1;  // read end of its standard output
};

// Starts the command with args; standard error is inherited.
[[nodiscard]] Piped Spawn(const std::vector<std::string>& args);

// Closes what is left of the pipes and waits for the command; its exit status.
int Finish(Piped& child);

// The path of the built command.
[[nodiscard]] std::string CommandPath();

// A file in a fresh temporary folder holding contents; the folder goes with
// the test process.
[[nodiscard]] std::string TempFile(std::string_view name, std::string_view contents);

}  // namespace cmdtest
