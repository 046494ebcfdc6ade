// The process runner on the shell's own programs: input in, both outputs
// and the status out, files in place of pipes, environment entries, the
// broken-pipe signal, the address-space limit, the time bounds, a program
// that cannot start; and a spawned program talked to through its pipes.
#include "tests/support/process.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/files.h"

namespace {

using namespace std::chrono_literals;

// A row's want gives standard output, error output, status and, for the rows with a time bound,
// the flag that it was reached. The status is the program's own exit code, 128 plus the signal
// number when a signal ended it (13 gives 141), or -1 when the program cannot start or its output
// file cannot be opened. The address-space row sets 512 << 20 = 536870912 bytes, which "ulimit -v"
// prints in units of 1024 as 524288.
TEST(Process, RunsAProgram) {
    const std::string large(1 << 20, 'x');  // more than a pipe holds, both ways at once
    const std::string input = support::TempFile("input.txt", "from a file\n");
    // The row that writes here sends its error output to the same path with ".err" added, a file
    // that no TempFile call makes.
    const std::string output = support::TempFile("output.txt", "");
    struct Row {
        const char* name;
        support::Command command;
        support::Outcome want;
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
        {"input from a file, a regular one", {.Path = "/bin/sh", .Args = {"-c", "test -f /dev/stdin && cat"},
                                              .StdinPath = input},
         {"from a file\n", "", 0}},
        {"outputs to files", {.Path = "/bin/sh", .Args = {"-c", "echo out; echo err >&2"}, .StdoutPath = output,
                              .StderrPath = output + ".err"},
         {"", "", 0}},
        {"an output file that cannot be opened", {.Path = "/bin/sh", .Args = {"-c", "echo out"},
                                                  .StdoutPath = "/nonexistent/out"},
         {"", "", -1}},
        {"broken pipe ends it", {.Path = "/bin/sh", .Args = {"-c", "kill -PIPE $$"}}, {"", "", 128 + 13}},
        {"broken pipe ignored", {.Path = "/bin/sh", .Args = {"-c", "kill -PIPE $$; echo alive"}, .IgnoreBrokenPipe = true},
         {"alive\n", "", 0}},
        {"address space limited", {.Path = "/bin/sh", .Args = {"-c", "ulimit -v"}, .AddressSpace = 512 << 20},
         {"524288\n", "", 0}},
        {"ended by a signal", {.Path = "/bin/sh", .Args = {"-c", "kill -TERM $$"}}, {"", "", 128 + 15}},
        {"killed at the time bound", {.Path = "/bin/sh", .Args = {"-c", "echo started; exec sleep 20"}, .Timeout = 200ms},
         {"started\n", "", 128 + 9, true}},
        {"killed at the time bound, outputs in files",
         {.Path = "/bin/sleep", .Args = {"20"}, .StdoutPath = "/dev/null", .StderrPath = "/dev/null", .Timeout = 200ms},
         {"", "", 128 + 9, true}},
        {"a program that cannot start", {.Path = "/nonexistent/program"}, {"", "", -1}},
    };
    for (const Row& row : rows) {
        const support::Outcome got = support::Run(row.command);
        EXPECT_EQ(got.Stdout, row.want.Stdout) << row.name;
        EXPECT_EQ(got.Stderr, row.want.Stderr) << row.name;
        EXPECT_EQ(got.Status, row.want.Status) << row.name;
        EXPECT_EQ(got.TimedOut, row.want.TimedOut) << row.name;
    }
    // That row wanted two empty strings, as output sent to a file is not captured. What the
    // program printed can be read only now, after the loop has run it.
    EXPECT_EQ(support::ReadFile(output), "out\n");
    EXPECT_EQ(support::ReadFile(output + ".err"), "err\n");
}

TEST(Process, SpawnsAProgramItTalksTo) {
    support::Child child = support::Spawn({.Path = "/bin/cat"});
    // cat copies its input as it arrives, so the two bytes come back while the input pipe is still
    // open. ASSERT ends the test on a short write, since the read below could otherwise wait for
    // bytes that never come.
    ASSERT_EQ(write(child.In, "a\n", 2), 2);
    char got[2] = {};
    ASSERT_EQ(read(child.Out, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "a\n");
    // cat ends only at the end of its input, and the test does not close child.In itself, so a
    // status of 0 shows that Finish closes that pipe before it waits.
    EXPECT_EQ(support::Finish(child), 0);

    const std::string output = support::TempFile("spawned.txt", "");
    support::Child toFile = support::Spawn({.Path = "/bin/sh", .Args = {"-c", "cat; exit 4"}, .StdoutPath = output});
    // With standard output sent to a file there is no pipe to read from, which -1 marks.
    EXPECT_EQ(toFile.Out, -1);
    ASSERT_EQ(write(toFile.In, "b", 1), 1);
    EXPECT_EQ(support::Finish(toFile), 4);
    EXPECT_EQ(support::ReadFile(output), "b");

    support::Child sleeper = support::Spawn({.Path = "/bin/sleep", .Args = {"20"}});
    // The 100ms pass long before the 20 seconds of sleep. The status is not lost by this wait:
    // Finish can still be called and reports the kill as 128 + 9 = 137.
    EXPECT_EQ(support::WaitAtMost(sleeper, 100ms), support::killedAtTheBound);
    EXPECT_EQ(support::Finish(sleeper), 128 + 9);

    // Run reports this same path as status -1; Spawn throws instead.
    EXPECT_THROW((void)support::Spawn({.Path = "/nonexistent/program"}), std::runtime_error);
}

}  // namespace
