// The built command run as a process for its tests, with the shared runner.
//
//   const support::Outcome got = cmdtest::RunCommand({"--lines"}, "{}\n");
//   support::Child child = support::Spawn({.Path = cmdtest::commandPath, .Args = {"--lines"}});
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace cmdtest {

// The path of the built command.
inline constexpr const char* commandPath = QUERY2AQL_COMMAND;

// Runs the command with args, input as its standard input, and waits for
// it. The input is a file, as a shell's redirection gives it, so that the
// command reads it as the regular file it is. Standard output goes to
// outPath when one is given (then Stdout stays empty).
inline support::Outcome RunCommand(const std::vector<std::string>& args, std::string_view input = {},
                                   const std::string& outPath = {}) {
    static int runs = 0;
    return support::Run({.Path = commandPath,
                         .Args = args,
                         .StdinPath = support::TempFile("run" + std::to_string(++runs) + ".in", input),
                         .StdoutPath = outPath});
}

}  // namespace cmdtest
