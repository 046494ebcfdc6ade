// The process runner on the shell's own programs: input in, both outputs
// and the status out, environment entries, the time bound, a program that
// cannot start.
#include "tests/testkit/process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// Hands each row's command to process::Run and compares the four fields of the outcome one by one,
// so a wrong status does not hide wrong output. The rows run in order and share only the large
// string, which serves both as input and as expected output. A mismatch is reported with the row's
// name and the loop goes on to the next row.
TEST(Process, RunsAProgram) {
    const std::string large(1 << 20, 'x');  // more than a pipe holds, both ways at once
    struct Row {
        const char* name;
        process::Command command;
        // Filled by position: standard output, error output, status, then TimedOut, which stays
        // false when left out. A signal counts as 128 plus its number, so TERM gives 143 and the
        // kill at the time bound 137.
        process::Outcome want;
    } rows[] = {
        {"input through to output", {.Path = "/bin/cat", .Stdin = "a\nb"}, {"a\nb", "", 0}},
        {"large input and output", {.Path = "/bin/cat", .Stdin = large}, {large, "", 0}},
        {"error output and status", {.Path = "/bin/sh", .Args = {"-c", "echo out; echo err >&2; exit 3"}},
         {"out\n", "err\n", 3}},
        {"the name it runs under", {.Path = "/bin/sh", .Argv0 = "./named", .Args = {"-c", "echo $0"}},
         {"./named\n", "", 0}},
        {"environment added and replaced", {.Path = "/bin/sh", .Args = {"-c", "echo $ADDED $HOME"},
                                            .Env = {"ADDED=1", "HOME=/nowhere"}},
         {"1 /nowhere\n", "", 0}},
        {"input not read", {.Path = "/bin/sh", .Args = {"-c", "exit 0"}, .Stdin = large}, {"", "", 0}},
        {"ended by a signal", {.Path = "/bin/sh", .Args = {"-c", "kill -TERM $$"}}, {"", "", 128 + 15}},
        {"killed at the time bound", {.Path = "/bin/sh", .Args = {"-c", "echo started; exec sleep 20"}, .Timeout = 200ms},
         {"started\n", "", 128 + 9, true}},
        {"a program that cannot start", {.Path = "/nonexistent/program"}, {"", "", -1}},
    };
    for (const Row& row : rows) {
        const process::Outcome got = process::Run(row.command);
        EXPECT_EQ(got.Stdout, row.want.Stdout) << row.name;
        EXPECT_EQ(got.Stderr, row.want.Stderr) << row.name;
        EXPECT_EQ(got.Status, row.want.Status) << row.name;
        EXPECT_EQ(got.TimedOut, row.want.TimedOut) << row.name;
    }
}

}  // namespace
