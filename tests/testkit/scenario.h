// The runner's program tests: a command line of a check program and all it
// should print, texts every run shares (the option list, the benchmark
// header), and masking what varies from run to run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "testkit/runner.h"
#include "tests/support/process.h"

namespace runner_test {

// Runs the check program under the name argv0 with GOMAXPROCS=15, so that
// the processor suffix and the default parallelism are those of the
// reference machine.
inline support::Outcome run(const std::string& path, const std::string& argv0, const std::vector<std::string>& args) {
    return support::Run({.Path = path, .Argv0 = argv0, .Args = args, .Env = {"GOMAXPROCS=15"}});
}

// Run times and times per iteration vary from run to run; so do the
// iteration counts that a time goal picks, and the memory figures of code
// that is not the runner's.
inline std::string mask(std::string text, bool maskN, bool maskMemory) {
    RE2::GlobalReplace(&text, R"(\(\d+\.\d\ds\))", "(0.00s)");
    RE2::GlobalReplace(&text, R"(\t *[0-9.]+ ns/op)", "\tT ns/op");
    if (maskN) RE2::GlobalReplace(&text, R"((?m)^(Benchmark\S*\s*)\t *\d+\t)", "\\1\tN\t");
    if (maskMemory) RE2::GlobalReplace(&text, R"(\t *\d+ B/op\t *\d+ allocs/op)", "\tM B/op\tA allocs/op");
    return text;
}

// The option list after "Usage of PROGRAM:\n", with 15 processors.
inline const std::string usageList =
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

inline std::string header(std::string_view pkg) {
    std::string text = "goos: linux\ngoarch: amd64\npkg: " + std::string(pkg) + "\n";
    if (const std::string cpu = testkit::detail::CpuName(); !cpu.empty()) text += "cpu: " + cpu + "\n";
    return text;
}

// One command line and all that it should give.
struct Scenario {
    std::string Name;
    std::vector<std::string> Args;
    std::string Stdout;
    std::string Stderr;
    int Status;
    bool MaskN = false;
    bool MaskMemory = false;
};

// Runs every scenario and compares its outputs, masked, and its status.
inline void check(const std::string& path, const std::string& argv0, const std::vector<Scenario>& scenarios) {
    for (const Scenario& s : scenarios) {
        const support::Outcome got = run(path, argv0, s.Args);
        EXPECT_EQ(mask(got.Stdout, s.MaskN, s.MaskMemory), s.Stdout) << s.Name << ": standard output";
        EXPECT_EQ(got.Stderr, s.Stderr) << s.Name << ": standard error";
        EXPECT_EQ(got.Status, s.Status) << s.Name << ": status";
    }
}

}  // namespace runner_test
