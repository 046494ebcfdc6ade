// The runner as a program: the sample check programs run under the runner's
// options, and their standard output, standard error and exit status are
// compared whole with the texts a Go test binary prints for the same
// options. Only the run times and the time per iteration are masked (and the
// iteration counts where the time goal picks them).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/scenario.h"

namespace {

using namespace runner_test;

// Runs whole programs: each test hands check a program, the name it runs under and a table. A row
// gives a label, the options, the expected standard output, error output and exit status. The
// strings built up here are shared between rows, so a change in the runner's wording is made in
// one place. In benchmark lines T stands for the masked time and N for a masked iteration count.
const std::string usage = "Usage of ./sample.test:\n" + usageList;

// Expected once, before the first benchmark line. Rows in which no benchmark runs expect no
// header.
const std::string sampleHeader = header("example.org/testkit/sample");

// The numbers 21 and 22 are the lines of the two Error calls in runner_sample.cpp, so moving those
// calls means changing them here and in the verbose text.
const std::string twoFailures =
    "--- FAIL: TestTwoFailures (0.00s)\n"
    "    runner_sample.cpp:21: first check failed\n"
    "    runner_sample.cpp:22: second check failed\n"
    "        with a second line\n";

// With -test.v the order turns round: the case is announced, its reports follow and the verdict
// comes last, where the quiet form puts the verdict first.
const std::string twoFailuresVerbose =
    "=== RUN   TestTwoFailures\n"
    "    runner_sample.cpp:21: first check failed\n"
    "    runner_sample.cpp:22: second check failed\n"
    "        with a second line\n"
    "--- FAIL: TestTwoFailures (0.00s)\n";

// Without -test.v a passing case prints nothing, not even its log. The status is 1 when a case
// fails and 0 otherwise, even if nothing was selected. The warning about that goes to standard
// error and is absent when -test.bench is given.
TEST(RunnerProgram, CasesAndSelection) {
    // -test.count repeats the selection as a whole, so two cases with a count of 2 run as Pass,
    // Log, Pass, Log; each entry of -test.cpu adds a round too. -test.failfast skips TestLog after
    // the failure, yet the example still runs. In the row with -test.v false, the word false ends
    // the options and -test.bogus is not parsed. -test.list prints names and runs nothing, hence
    // status 0 despite TestTwoFailures.
    check(SAMPLE_PROGRAM, "./sample.test", {
        {"noflags", {}, twoFailures + "FAIL\n", "", 1},
        {"v", {"-test.v"},
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n" +
             twoFailuresVerbose +
             "=== RUN   TestLog\n"
             "    runner_sample.cpp:25: a note\n"
             "--- PASS: TestLog (0.00s)\n"
             "=== RUN   ExampleHello\n"
             "--- PASS: ExampleHello (0.00s)\n"
             "FAIL\n",
         "", 1},
        {"run-nosuchcase", {"-test.run=NoSuchCase"}, "PASS\n", "testing: warning: no tests to run\n", 0},
        {"run-nosuchcase-bench-nosuchbench", {"-test.run=NoSuchCase", "-test.bench=NoSuchBench"}, "PASS\n", "", 0},
        {"count0", {"-test.run=TestPass", "-test.count=0"}, "PASS\n", "testing: warning: no tests to run\n", 0},
        {"run-empty-count2-v", {"--test.run=TestPass", "--test.count", "2", "-test.v"},
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n"
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n"
         "PASS\n",
         "", 0},
        {"run-two-count2-v", {"-test.run=TestPass|TestLog", "-test.count=2", "-test.v"},
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n"
         "=== RUN   TestLog\n"
         "    runner_sample.cpp:25: a note\n"
         "--- PASS: TestLog (0.00s)\n"
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n"
         "=== RUN   TestLog\n"
         "    runner_sample.cpp:25: a note\n"
         "--- PASS: TestLog (0.00s)\n"
         "PASS\n",
         "", 0},
        {"passing log is silent", {"-test.run=Log"}, "PASS\n", "", 0},
        {"failfast-v", {"-test.failfast", "-test.v"},
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n" +
             twoFailuresVerbose +
             "=== RUN   ExampleHello\n"
             "--- PASS: ExampleHello (0.00s)\n"
             "FAIL\n",
         "", 1},
        {"cpu list repeats cases", {"-test.run=TestPass", "-test.cpu=1,2", "-test.v"},
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n"
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n"
         "PASS\n",
         "", 0},
        {"subtest element selects by its first level", {"-test.run=Pass/sub", "-test.v"},
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n"
         "PASS\n",
         "", 0},
        {"boolean takes no next argument", {"-test.run=TestPass", "-test.v", "false", "-test.bogus"},
         "=== RUN   TestPass\n"
         "--- PASS: TestPass (0.00s)\n"
         "PASS\n",
         "", 0},
        {"boolean set false, value as next argument", {"-test.run", "TestPass", "-test.v=false"}, "PASS\n", "", 0},
        {"two minus signs end the options", {"-test.run=TestPass", "--", "-test.bogus"}, "PASS\n", "", 0},
        {"list-all", {"-test.list=."},
         "TestPass\nTestTwoFailures\nTestLog\nBenchmarkAlloc\nBenchmarkSetup\nBenchmarkFail\nExampleHello\n", "", 0},
        {"list-modifier", {"-test.list=Fail"}, "TestTwoFailures\nBenchmarkFail\n", "", 0},
    });
}

// The deadline is the start plus the timeout, held at the clock's end: the
// largest durations never fire, and neither do zero and negative ones.
TEST(RunnerProgram, TimeoutEdges) {
    // The largest duration here is INT64_MAX nanoseconds, so adding it to a start time would
    // overflow without the cap. The 1ns row expects the time to run out before any case has
    // started: standard output is empty and the message lists no running tests.
    check(SAMPLE_PROGRAM, "./sample.test", {
        {"largest duration", {"-test.run=TestPass", "-test.timeout=2562047h47m16.854775807s"}, "PASS\n", "", 0},
        {"one below the largest", {"-test.run=TestPass", "-test.timeout=2562047h47m16.854775806s"}, "PASS\n", "", 0},
        {"zero is no limit", {"-test.run=TestPass", "-test.timeout=0"}, "PASS\n", "", 0},
        {"most negative duration is no limit", {"-test.run=TestPass", "-test.timeout=-2562047h47m16.854775808s"},
         "PASS\n", "", 0},
        {"timeout not reached", {"-test.run=TestPass", "-test.timeout=1h2m3.5s"}, "PASS\n", "", 0},
        {"timeout-1ns", {"-test.timeout=1ns"}, "", "panic: test timed out after 1ns\n", 2},
    });
}

// Three outcomes are told apart. Option mistakes print a message and the usage with status 2, a
// request for help prints the usage alone with status 0, and bad patterns or processor counts
// print only a message with status 1.
TEST(RunnerProgram, OptionErrors) {
    // A count of -1 is a parse error rather than out of range, as with ParseUint, which takes no
    // sign. Parallelism of 0 and fuzzing without a folder are well-formed options refused for
    // their meaning; they carry the testing: prefix but still bring the usage and status 2.
    check(SAMPLE_PROGRAM, "./sample.test", {
        {"bogus", {"-test.bogus"}, "", "flag provided but not defined: -test.bogus\n" + usage, 2},
        {"test.h", {"-test.h"}, "", "flag provided but not defined: -test.h\n" + usage, 2},
        {"h", {"-h"}, "", usage, 0},
        {"help-two-minus", {"--help"}, "", usage, 0},
        {"run-missing-value", {"-test.run"}, "", "flag needs an argument: -test.run\n" + usage, 2},
        {"count-bad-value", {"-test.count=x"}, "", "invalid value \"x\" for flag -test.count: parse error\n" + usage, 2},
        {"count negative", {"-test.count=-1"}, "", "invalid value \"-1\" for flag -test.count: parse error\n" + usage, 2},
        {"count too large", {"-test.count=99999999999999999999"}, "",
         "invalid value \"99999999999999999999\" for flag -test.count: value out of range\n" + usage, 2},
        {"bad boolean", {"-test.v=maybe"}, "", "invalid boolean value \"maybe\" for -test.v: parse error\n" + usage, 2},
        {"bad count of iterations", {"-test.benchtime=0x"}, "",
         "invalid value \"0x\" for flag -test.benchtime: invalid count\n" + usage, 2},
        {"bad time goal", {"-test.benchtime=1d"}, "",
         "invalid value \"1d\" for flag -test.benchtime: invalid duration\n" + usage, 2},
        {"timeout without unit", {"-test.timeout=5"}, "",
         "invalid value \"5\" for flag -test.timeout: parse error\n" + usage, 2},
        {"three minus signs", {"---test.v"}, "", "bad flag syntax: ---test.v\n" + usage, 2},
        {"parallelism below one", {"-test.parallel=0"}, "",
         "testing: -parallel can only be given a positive integer\n" + usage, 2},
        {"fuzzing without a cache folder", {"-test.fuzz=."}, "",
         "testing: -test.fuzzcachedir must be set if -test.fuzz is set\n" + usage, 2},
        {"run-bad-regexp", {"-test.run=("}, "",
         "testing: invalid regexp for element 0 of -test.run (\"(\"): error parsing regexp: missing closing ): `(`\n", 1},
        {"bad alternative", {"-test.run=Log|a++"}, "",
         "testing: invalid regexp for alternation 1 of element 0 of -test.run (\"a++\"): "
         "error parsing regexp: invalid nested repetition operator: `++`\n",
         1},
        {"bad benchmark pattern", {"-test.bench=["}, "",
         "testing: invalid regexp for element 0 of -test.bench (\"[\"): error parsing regexp: missing closing ]: `[`\n",
         1},
        {"bad list pattern", {"-test.list=("}, "",
         "testing: invalid regexp in -test.list (\"(\"): error parsing regexp: missing closing ): `(`\n", 1},
        {"bad processor count", {"-test.cpu=1,0"}, "", "testing: invalid value \"0\" for -test.cpu\n", 1},
        {"ignored options", {"-test.run=TestPass", "-test.short", "-test.cpuprofile=x", "-test.shuffle", "on",
                             "-test.paniconexit0", "-test.outputdir", "/nowhere", "-test.parallel=3"},
         "PASS\n", "", 0},
    });
}

TEST(RunnerProgram, Benchmarks) {
    // Memory figures appear even without -test.benchmem because BenchmarkSetup calls ReportAllocs.
    // They are zero because its allocations come before ResetTimer.
    const std::string setupLine = "BenchmarkSetup-15    \t     100\tT ns/op\t       0 B/op\t       0 allocs/op\n";
    // A failed benchmark has no result line, and its name carries no processor count.
    const std::string failLine = "--- FAIL: BenchmarkFail\n    runner_sample.cpp:45: benchmark failed\n";
    // Names are padded to a common width that grows with the largest processor suffix: 15 columns
    // for -test.cpu=1, 19 for 1,2 and 21 for 15. A failing case keeps the benchmarks from running,
    // so bench-with-tests expects neither header nor results. The closing true in the last row
    // goes with the masked N, since a time goal leaves the iteration count to the runner.
    check(SAMPLE_PROGRAM, "./sample.test", {
        {"bench-100x", {"-test.bench=.", "-test.benchtime=100x", "-test.run=^$"},
         sampleHeader + "BenchmarkAlloc-15    \t     100\tT ns/op\n" + setupLine + failLine + "FAIL\n", "", 1},
        {"bench-100x-mem", {"-test.bench=.", "-test.benchtime=100x", "-test.benchmem", "-test.run=^$"},
         sampleHeader + "BenchmarkAlloc-15    \t     100\tT ns/op\t      64 B/op\t       1 allocs/op\n" + setupLine +
             failLine + "FAIL\n",
         "", 1},
        {"bench-empty-cpu1", {"-test.bench=Alloc", "-test.benchtime=1000x", "-test.run=^$", "-test.cpu=1"},
         sampleHeader + "BenchmarkAlloc \t    1000\tT ns/op\nPASS\n", "", 0},
        {"bench-empty-cpu1-2", {"-test.bench=Alloc", "-test.benchtime=1000x", "-test.run=^$", "-test.cpu=1,2"},
         sampleHeader + "BenchmarkAlloc     \t    1000\tT ns/op\nBenchmarkAlloc-2   \t    1000\tT ns/op\nPASS\n", "",
         0},
        {"bench-empty-count2", {"-test.bench=Alloc", "-test.benchtime=10x", "-test.run=^$", "-test.count=2"},
         sampleHeader + "BenchmarkAlloc-15    \t      10\tT ns/op\nBenchmarkAlloc-15    \t      10\tT ns/op\nPASS\n",
         "", 0},
        {"bench-empty-v", {"-test.bench=Alloc", "-test.benchtime=10x", "-test.run=^$", "-test.v"},
         sampleHeader + "BenchmarkAlloc\nBenchmarkAlloc-15    \t      10\tT ns/op\nPASS\n", "", 0},
        {"failing benchmark, verbose", {"-test.bench=Fail", "-test.run=^$", "-test.v"},
         sampleHeader +
             "BenchmarkFail\n"
             "    runner_sample.cpp:45: benchmark failed\n"
             "--- FAIL: BenchmarkFail\n"
             "FAIL\n",
         "", 1},
        {"bench-with-tests", {"-test.bench=Alloc", "-test.benchtime=10x"}, twoFailures + "FAIL\n", "", 1},
        {"bench after passing cases", {"-test.bench=Alloc", "-test.benchtime=1x", "-test.run=Pass"},
         sampleHeader + "BenchmarkAlloc-15    \t       1\tT ns/op\nPASS\n", "", 0},
        {"time goal", {"-test.bench=Alloc", "-test.benchtime=20ms", "-test.run=^$"},
         sampleHeader + "BenchmarkAlloc-15    \tN\tT ns/op\nPASS\n", "", 0, true},
    });
}

// Uses a second program under the same run name, with bodies that run too long, throw or print the
// wrong text.
TEST(RunnerProgram, BodiesThatGoWrong) {
    // A timeout or a throw ends the run with status 2 and a panic text on standard error, without
    // a closing FAIL line. What the throwing case logged before is still printed, ahead of that
    // end. Wrong example output is an ordinary failure instead: it shows both texts, then FAIL,
    // with status 1.
    check(TROUBLE_PROGRAM, "./sample.test", {
        {"timeout names the running case", {"-test.timeout=100ms", "-test.run=Slow", "-test.v"},
         "=== RUN   TestSlow\n", "panic: test timed out after 100ms\nrunning tests:\n\tTestSlow (0s)\n", 2},
        {"a throwing case ends the run", {"-test.run=Throws|After"},
         "--- FAIL: TestThrows (0.00s)\n"
         "    runner_trouble_sample.cpp:17: before the throw\n",
         "panic: boom [recovered]\n\tpanic: boom\n", 2},
        {"a throwing benchmark ends the run", {"-test.run=^$", "-test.bench=."}, "--- FAIL: BenchmarkThrows\n",
         "panic: bench boom [recovered]\n\tpanic: bench boom\n", 2},
        {"example output differs", {"-test.run=Wrong"},
         "--- FAIL: ExampleWrong (0.00s)\n"
         "got:\n"
         "hello\n"
         "want:\n"
         "goodbye\n"
         "FAIL\n",
         "", 1},
    });
}

}  // namespace
