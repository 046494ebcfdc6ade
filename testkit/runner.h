// The runner's inner parts, shared by testing.cpp and benchmark.cpp: console
// output, the processor count, the watchdog of -test.timeout and the
// benchmark loop with its pure helpers (the next N, the result line).
//
// Internal header of the runner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testkit/flags.h"
#include "testkit/match.h"
#include "testkit/testing.h"

namespace testkit::detail {

// Writes to standard output or standard error and flushes at once, so that
// the runner's lines and a case's own output keep their order, and nothing
// waits in a buffer when the watchdog ends the process.
void Print(std::string_view text);
void PrintError(std::string_view text);

// 0, or the errno of the first write to standard output that failed, once
// what is left in its buffer has been written.
[[nodiscard]] int StdoutFailure();

// The processors this program may use: GOMAXPROCS from the environment when
// it is a positive number, else the processors of the affinity mask.
[[nodiscard]] int Processors();

// The processor counts of -test.cpu ("1,2,4"; blanks around counts and empty
// items are skipped); the machine's count when the list is empty. The error
// is the refused item.
[[nodiscard]] std::expected<std::vector<int>, std::string> ParseCpuList(std::string_view list, int processors);

// The case or benchmark now running, for the watchdog's message.
void SetRunning(std::string_view name);
void ClearRunning();

// now + timeout, or the clock's last time point when the sum is past it: the
// largest timeout (about 292 years) then never fires rather than overflowing
// into the past. A timeout of zero or less, which never fires, gives now.
[[nodiscard]] std::chrono::steady_clock::time_point Deadline(std::chrono::steady_clock::time_point now,
                                                             int64_t timeoutNanoseconds);

// Ends the process with status 2 once the run has lasted `timeout`: the
// first line "panic: test timed out after 1s" and, when a case was running,
// "running tests:" and a line with its name and time, on standard error.
// A timeout of zero or less never fires.
class Alarm {
public:
    explicit Alarm(int64_t timeoutNanoseconds);
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;
    ~Alarm();

    // Fires now when the deadline has passed; called between cases so that a
    // tiny timeout fires before the first case, whatever the thread timing.
    void Check();

private:
    int64_t timeout_;
    std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watchdog_;
};

// Prints "--- FAIL: " for a body that threw and the panic lines on standard
// error; the run then ends with status 2.
void ReportPanic(std::string_view what);

// The next iteration count of a benchmark that ran prevIters iterations in
// prevns nanoseconds (last is the count of that run), aiming at goalns.
[[nodiscard]] int64_t PredictN(int64_t goalns, int64_t prevIters, int64_t prevns, int64_t last);

// What one benchmark measured.
struct BenchmarkResult {
    int64_t N = 0;
    int64_t Nanoseconds = 0;
    uint64_t Allocations = 0;
    uint64_t Bytes = 0;
};

// "%8d" and, when the time per iteration is not zero, a tab and that time
// in the width and precision its size calls for, then " ns/op".
[[nodiscard]] std::string FormatResult(const BenchmarkResult& result);
// "%8d B/op\t%8d allocs/op", per iteration.
[[nodiscard]] std::string FormatMemory(const BenchmarkResult& result);
// A figure and its unit, ten places before the point and four significant
// figures for small values, points aligned across formats.
[[nodiscard]] std::string PrettyPrint(double x, std::string_view unit);
// name, or "name-procs" when procs is not 1.
[[nodiscard]] std::string BenchmarkName(std::string_view name, int procs);
// The "model name" of /proc/cpuinfo, or empty.
[[nodiscard]] std::string CpuName();

// Runs the selected benchmarks: the header once, then for each processor
// count and each repetition one result line.
class BenchmarkRunner {
public:
    BenchmarkRunner(const Options& options, std::span<const int> cpus, std::string_view importPath);

    // False when a benchmark failed; panicked tells whether a body threw.
    [[nodiscard]] bool Run(std::span<const InternalBenchmark> benchmarks, const Matcher& matcher, bool& panicked);

private:
    // Calls the body once with N = n; false when it threw.
    bool runN(B& b, const InternalBenchmark& benchmark, int64_t n);
    // The runs after the first: the fixed count, or predictions up to the goal.
    bool launch(B& b, const InternalBenchmark& benchmark);
    // Prints a failed benchmark's report; true when its body threw, which
    // ends the whole run.
    bool reportFailure(const B& b, std::string_view name, bool completed);
    void printHeader();

    const Options& options_;
    std::span<const int> cpus_;
    std::string importPath_;
    std::string thrownWhat_;  // the message of the last body that threw
    bool headerPrinted_ = false;
};

}  // namespace testkit::detail
