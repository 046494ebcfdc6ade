// The check executable under the reference command lines: its registry, its
// option handling and its benchmark lines compared whole with what a Go test
// binary of the same cases prints. Times and benchmark figures are masked;
// the import path is our own. Where the reference binary had failing cases,
// ours passes them, so those runs are written out here as all passing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/scenario.h"

namespace {

using namespace runner_test;

// The order matters as much as the names: allPassingVerbose() and allNames() walk this list to
// build texts that are compared whole, so a case added, renamed or moved in the check executable
// needs the same change here. The Modifier and repeated-run scenarios below spell their names out
// and need it too.
const std::vector<std::string> cases = {
    "TestEmptyQueryConversion",
    "TestMultipleEntityTypes",
    "TestEntityOneAttributeQuery",
    "TestRelationWithConstraint",
    "TestModifierCountEntity",
    "TestModifierCountEntityAttribute",
    "TestModifierCountRelation",
    "TestModifierCountEntitySwap",
    "TestModifierCountRelationAttribute",
    "TestRelationWithInOutConstraint",
    "TestTwoRelations",
    "TestRelationWithOnlyToNode",
    "TestTooManyReturnEntities",
    "TestTooManyReturnRelations",
    "TestNegativeReturnEntities",
    "TestNoRelationsField",
    "TestDoubleWITH",
    "TestEntityFromLowerThanNegativeOneInRelation",
};

// The program name must equal the argv0 given to check() and Run below. usageList is an inline
// variable defined earlier in this translation unit, so it is already initialised when this string
// is built.
const std::string usage = "Usage of ./aql.test:\n" + usageList;
// Built at start-up on the machine that runs the test: the cpu line holds what CpuName() gives
// there and is left out when that is empty.
const std::string aqlHeader = header("example.org/query2aql/query2aql/aql");

// Every time reads 0.00s because mask() rewrites the printed ones to that before the comparison.
// PASS comes once, after the last case, not once per case.
std::string allPassingVerbose() {
    std::string text;
    for (const std::string& name : cases) text += "=== RUN   " + name + "\n--- PASS: " + name + " (0.00s)\n";
    return text + "PASS\n";
}

// Listing prints the cases first, then the benchmarks, and ends without a PASS line, since nothing
// is run.
std::string allNames() {
    std::string text;
    for (const std::string& name : cases) text += name + "\n";
    return text +
           "BenchmarkConvertEmptyQuery\n"
           "BenchmarkConvertOneAttributeQuery\n"
           "BenchmarkConvertTwoRelationQuery\n";
}

TEST(CheckExecutable, ReferenceCommandLines) {
    // The name column is padded to fit the benchmarks that match. Here only one does, so its 29
    // characters are filled to 33; when all three match, the same name is filled to 40. The count
    // is right-aligned in eight places and stays unmasked, because a benchtime of 10x fixes it.
    const std::string emptyLine = "BenchmarkConvertEmptyQuery-15    \t      10\tT ns/op\n";
    // Each entry is a process of its own, and a mismatch does not stop the later ones. Only
    // standard output is masked, so standard error has to match to the byte. The trailing false,
    // true of bench-100x-mem leaves the iteration counts alone and masks the memory figures. A
    // count of 2 repeats the whole selection, giving Empty, One, Empty, One rather than each case
    // twice in a row. Asking for help exits with 0, while a flag error prints the same usage after
    // its message and exits with 2.
    check(AQL_TEST_PROGRAM, "./aql.test", {
        {"noflags", {}, "PASS\n", "", 0},
        {"v", {"-test.v"}, allPassingVerbose(), "", 0},
        {"failfast-v", {"-test.failfast", "-test.v"}, allPassingVerbose(), "", 0},
        {"run-nosuchcase", {"-test.run=NoSuchCase"}, "PASS\n", "testing: warning: no tests to run\n", 0},
        {"run-nosuchcase-bench-nosuchbench", {"-test.run=NoSuchCase", "-test.bench=NoSuchBench"}, "PASS\n", "", 0},
        {"list-all", {"-test.list=."}, allNames(), "", 0},
        {"list-modifier", {"-test.list=Modifier"},
         "TestModifierCountEntity\n"
         "TestModifierCountEntityAttribute\n"
         "TestModifierCountRelation\n"
         "TestModifierCountEntitySwap\n"
         "TestModifierCountRelationAttribute\n",
         "", 0},
        {"bogus", {"-test.bogus"}, "", "flag provided but not defined: -test.bogus\n" + usage, 2},
        {"test.h", {"-test.h"}, "", "flag provided but not defined: -test.h\n" + usage, 2},
        {"h", {"-h"}, "", usage, 0},
        {"help-two-minus", {"--help"}, "", usage, 0},
        {"run-empty-count2-v", {"--test.run=TestEmpty", "--test.count", "2", "-test.v"},
         "=== RUN   TestEmptyQueryConversion\n"
         "--- PASS: TestEmptyQueryConversion (0.00s)\n"
         "=== RUN   TestEmptyQueryConversion\n"
         "--- PASS: TestEmptyQueryConversion (0.00s)\n"
         "PASS\n",
         "", 0},
        {"run-two-count2-v", {"-test.run=TestEmpty|TestEntityOne", "-test.count=2", "-test.v"},
         "=== RUN   TestEmptyQueryConversion\n"
         "--- PASS: TestEmptyQueryConversion (0.00s)\n"
         "=== RUN   TestEntityOneAttributeQuery\n"
         "--- PASS: TestEntityOneAttributeQuery (0.00s)\n"
         "=== RUN   TestEmptyQueryConversion\n"
         "--- PASS: TestEmptyQueryConversion (0.00s)\n"
         "=== RUN   TestEntityOneAttributeQuery\n"
         "--- PASS: TestEntityOneAttributeQuery (0.00s)\n"
         "PASS\n",
         "", 0},
        {"bench-100x", {"-test.bench=.", "-test.benchtime=100x", "-test.run=^$"},
         aqlHeader +
             "BenchmarkConvertEmptyQuery-15           \t     100\tT ns/op\n"
             "BenchmarkConvertOneAttributeQuery-15    \t     100\tT ns/op\n"
             "BenchmarkConvertTwoRelationQuery-15     \t     100\tT ns/op\n"
             "PASS\n",
         "", 0},
        {"bench-100x-mem", {"-test.bench=.", "-test.benchtime=100x", "-test.benchmem", "-test.run=^$"},
         aqlHeader +
             "BenchmarkConvertEmptyQuery-15           \t     100\tT ns/op\tM B/op\tA allocs/op\n"
             "BenchmarkConvertOneAttributeQuery-15    \t     100\tT ns/op\tM B/op\tA allocs/op\n"
             "BenchmarkConvertTwoRelationQuery-15     \t     100\tT ns/op\tM B/op\tA allocs/op\n"
             "PASS\n",
         "", 0, false, true},
        {"bench-empty-cpu1", {"-test.bench=Empty", "-test.benchtime=1000x", "-test.run=^$", "-test.cpu=1"},
         aqlHeader + "BenchmarkConvertEmptyQuery \t    1000\tT ns/op\nPASS\n", "", 0},
        {"bench-empty-cpu1-2", {"-test.bench=Empty", "-test.benchtime=1000x", "-test.run=^$", "-test.cpu=1,2"},
         aqlHeader +
             "BenchmarkConvertEmptyQuery     \t    1000\tT ns/op\n"
             "BenchmarkConvertEmptyQuery-2   \t    1000\tT ns/op\n"
             "PASS\n",
         "", 0},
        {"bench-empty-count2", {"-test.bench=Empty", "-test.benchtime=10x", "-test.run=^$", "-test.count=2"},
         aqlHeader + emptyLine + emptyLine + "PASS\n", "", 0},
        {"bench-empty-v", {"-test.bench=Empty", "-test.benchtime=10x", "-test.run=^$", "-test.v"},
         aqlHeader + "BenchmarkConvertEmptyQuery\n" + emptyLine + "PASS\n", "", 0},
        {"bench-with-tests", {"-test.bench=Empty", "-test.benchtime=10x"}, aqlHeader + emptyLine + "PASS\n", "", 0},
        {"timeout-1ns", {"-test.timeout=1ns"}, "", "panic: test timed out after 1ns\n", 2},
        {"run-bad-regexp", {"-test.run=("}, "",
         "testing: invalid regexp for element 0 of -test.run (\"(\"): error parsing regexp: missing closing ): `(`\n", 1},
        {"run-missing-value", {"-test.run"}, "", "flag needs an argument: -test.run\n" + usage, 2},
        {"count-bad-value", {"-test.count=x"}, "", "invalid value \"x\" for flag -test.count: parse error\n" + usage, 2},
    });
}

// A report that cannot be written fails the run, with one line on standard
// error, whatever the cases did; -h writes only on standard error.
TEST(CheckExecutable, LostOutputFailsTheRun) {
    // Linux fails every write to /dev/full with ENOSPC, whose message ends this line.
    const std::string lost = "testing: cannot write standard output: No space left on device\n";
    const struct {
        std::vector<std::string> args;
        // For NoSuchCase the warning comes before the lost-output line, so both must appear, in
        // that order.
        std::string err;
        // Even the bare PASS of a run without options counts as lost output and gives 1; -h keeps
        // its 0 because it has nothing to lose there.
        int status;
    } runs[] = {
        {{}, lost, 1},
        {{"-test.v"}, lost, 1},
        {{"-test.list=."}, lost, 1},
        {{"-test.run=NoSuchCase"}, "testing: warning: no tests to run\n" + lost, 1},
        {{"-test.bench=Empty", "-test.benchtime=10x", "-test.run=^$"}, lost, 1},
        {{"-h"}, usage, 0},
    };
    for (const auto& run : runs) {
        // These runs carry no name, so the arguments identify the one that failed.
        SCOPED_TRACE(testing::PrintToString(run.args));
        // Calls support::Run directly because run() has no way to send standard output to a file.
        // The name and GOMAXPROCS must therefore be set here again, as the usage text contains
        // both.
        const support::Outcome got =
            support::Run({.Path = AQL_TEST_PROGRAM,
                          .Argv0 = "./aql.test",
                          .Args = run.args,
                          .Env = {"GOMAXPROCS=15"},  // the usage text's default parallelism, as run() gives it
                          .StdoutPath = "/dev/full"});
        EXPECT_EQ(got.Stderr, run.err);
        // A program that did not start would give -1, which no entry expects.
        EXPECT_EQ(got.Status, run.status);
    }
}

}  // namespace
