// The runner as a program: the sample check programs run under the runner's
// options, and their standard output, standard error and exit status are
// compared whole with the texts a Go test binary prints for the same
// options. Only the run times and the time per iteration are masked (and the
// iteration counts where the time goal picks them).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "testkit/runner.h"

extern char** environ;

namespace {

struct Outcome {
    std::string Stdout;
    std::string Stderr;
    int Status = -1;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program under the name argv0 with GOMAXPROCS=15, so that the
// processor suffix and the default parallelism are those of the reference
// machine.
Outcome run(const std::string& path, const std::string& argv0, const std::vector<std::string>& args) {
    char outPath[] = "/tmp/runner_test_outXXXXXX";
    char errPath[] = "/tmp/runner_test_errXXXXXX";
    const int out = mkstemp(outPath);
    const int err = mkstemp(errPath);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);

    std::vector<std::string> env{"GOMAXPROCS=15"};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("GOMAXPROCS=")) continue;
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvStore{argv0};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    close(err);
    outcome.Stdout = slurp(outPath);
    outcome.Stderr = slurp(errPath);
    unlink(outPath);
    unlink(errPath);
    return outcome;
}

// Run times and times per iteration vary from run to run.
std::string mask(std::string text, bool maskN) {
    RE2::GlobalReplace(&text, R"(\(\d+\.\d\ds\))", "(0.00s)");
    RE2::GlobalReplace(&text, R"(\t *[0-9.]+ ns/op)", "\tT ns/op");
    if (maskN) RE2::GlobalReplace(&text, R"((?m)^(Benchmark\S*\s*)\t *\d+\t)", "\\1\tN\t");
    return text;
}

const std::string usage =
    "Usage of ./sample.test:\n"
    "  -test.bench regexp\n"
    "    \trun only benchmarks matching regexp\n"
    "  -test.benchmem\n"
    "    \tprint memory allocations for benchmarks\n"
    "  -test.benchtime d\n"
    "    \trun each benchmark for duration d (default 1s)\n"
    "  -test.blockprofile file\n"
    "    \twrite a goroutine blocking profile to file\n"
    "  -test.blockprofilerate rate\n"
    "    \tset blocking profile rate (see runtime.SetBlockProfileRate) (default 1)\n"
    "  -test.count n\n"
    "    \trun tests and benchmarks n times (default 1)\n"
    "  -test.coverprofile file\n"
    "    \twrite a coverage profile to file\n"
    "  -test.cpu list\n"
    "    \tcomma-separated list of cpu counts to run each test with\n"
    "  -test.cpuprofile file\n"
    "    \twrite a cpu profile to file\n"
    "  -test.failfast\n"
    "    \tdo not start new tests after the first test failure\n"
    "  -test.fuzz regexp\n"
    "    \trun the fuzz test matching regexp\n"
    "  -test.fuzzcachedir string\n"
    "    \tdirectory where interesting fuzzing inputs are stored (for use only by cmd/go)\n"
    "  -test.fuzzminimizetime value\n"
    "    \ttime to spend minimizing a value after finding a failing input (default 1m0s)\n"
    "  -test.fuzztime value\n"
    "    \ttime to spend fuzzing; default is to run indefinitely\n"
    "  -test.fuzzworker\n"
    "    \tcoordinate with the parent process to fuzz random values (for use only by cmd/go)\n"
    "  -test.list regexp\n"
    "    \tlist tests, examples, and benchmarks matching regexp then exit\n"
    "  -test.memprofile file\n"
    "    \twrite an allocation profile to file\n"
    "  -test.memprofilerate rate\n"
    "    \tset memory allocation profiling rate (see runtime.MemProfileRate)\n"
    "  -test.mutexprofile string\n"
    "    \twrite a mutex contention profile to the named file after execution\n"
    "  -test.mutexprofilefraction int\n"
    "    \tif >= 0, calls runtime.SetMutexProfileFraction() (default 1)\n"
    "  -test.outputdir dir\n"
    "    \twrite profiles to dir\n"
    "  -test.paniconexit0\n"
    "    \tpanic on call to os.Exit(0)\n"
    "  -test.parallel n\n"
    "    \trun at most n tests in parallel (default 15)\n"
    "  -test.run regexp\n"
    "    \trun only tests and examples matching regexp\n"
    "  -test.short\n"
    "    \trun smaller test suite to save time\n"
    "  -test.shuffle string\n"
    "    \trandomize the execution order of tests and benchmarks (default \"off\")\n"
    "  -test.testlogfile file\n"
    "    \twrite test action log to file (for use only by cmd/go)\n"
    "  -test.timeout d\n"
    "    \tpanic test binary after duration d (default 0, timeout disabled)\n"
    "  -test.trace file\n"
    "    \twrite an execution trace to file\n"
    "  -test.v\n"
    "    \tverbose: print additional output\n";

std::string header(std::string_view pkg) {
    std::string text = "goos: linux\ngoarch: amd64\npkg: " + std::string(pkg) + "\n";
    if (const std::string cpu = testkit::detail::CpuName(); !cpu.empty()) text += "cpu: " + cpu + "\n";
    return text;
}

const std::string sampleHeader = header("example.org/testkit/sample");

const std::string twoFailures =
    "--- FAIL: TestTwoFailures (0.00s)\n"
    "    runner_sample.cpp:21: first check failed\n"
    "    runner_sample.cpp:22: second check failed\n"
    "        with a second line\n";

const std::string twoFailuresVerbose =
    "=== RUN   TestTwoFailures\n"
    "    runner_sample.cpp:21: first check failed\n"
    "    runner_sample.cpp:22: second check failed\n"
    "        with a second line\n"
    "--- FAIL: TestTwoFailures (0.00s)\n";

struct Scenario {
    std::string Name;
    std::vector<std::string> Args;
    std::string Stdout;
    std::string Stderr;
    int Status;
    bool MaskN = false;
};

void check(const std::string& path, const std::vector<Scenario>& scenarios) {
    for (const Scenario& s : scenarios) {
        const Outcome got = run(path, "./sample.test", s.Args);
        EXPECT_EQ(mask(got.Stdout, s.MaskN), s.Stdout) << s.Name << ": standard output";
        EXPECT_EQ(got.Stderr, s.Stderr) << s.Name << ": standard error";
        EXPECT_EQ(got.Status, s.Status) << s.Name << ": status";
    }
}

TEST(RunnerProgram, CasesAndSelection) {
    check(SAMPLE_PROGRAM, {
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
        {"timeout-1ns", {"-test.timeout=1ns"}, "", "panic: test timed out after 1ns\n", 2},
        {"timeout not reached", {"-test.run=TestPass", "-test.timeout=1h2m3.5s"}, "PASS\n", "", 0},
    });
}

TEST(RunnerProgram, OptionErrors) {
    check(SAMPLE_PROGRAM, {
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
    const std::string setupLine = "BenchmarkSetup-15    \t     100\tT ns/op\t       0 B/op\t       0 allocs/op\n";
    const std::string failLine = "--- FAIL: BenchmarkFail\n    runner_sample.cpp:45: benchmark failed\n";
    check(SAMPLE_PROGRAM, {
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

TEST(RunnerProgram, BodiesThatGoWrong) {
    check(TROUBLE_PROGRAM, {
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
