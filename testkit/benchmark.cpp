// Benchmarks: the timer of B, the choice of N, the result line and the loop
// over selected benchmarks, processor counts and repetitions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "testkit/allocs.h"
#include "testkit/runner.h"
#include "testkit/testing.h"

namespace testkit {

// B

B::B(std::string name, bool verbose) : TB(std::move(name), verbose) {}

// Zeroes the totals without changing whether the timer runs. A running timer gets new starting
// points, so everything before the call is dropped, while a stopped one stays stopped.
void B::ResetTimer() {
    if (timerOn_) {
        startAllocs_ = detail::allocationCounters.Allocations.load(std::memory_order_relaxed);
        startBytes_ = detail::allocationCounters.Bytes.load(std::memory_order_relaxed);
        start_ = std::chrono::steady_clock::now();
    }
    duration_ = std::chrono::nanoseconds{0};
    netAllocs_ = 0;
    netBytes_ = 0;
}

// A second call while the timer runs does nothing, so the starting points of the open interval
// survive. The clock is read last, which keeps the counter loads out of the measured time.
void B::StartTimer() {
    if (timerOn_) return;
    startAllocs_ = detail::allocationCounters.Allocations.load(std::memory_order_relaxed);
    startBytes_ = detail::allocationCounters.Bytes.load(std::memory_order_relaxed);
    start_ = std::chrono::steady_clock::now();
    timerOn_ = true;
}

// Adds the open interval to the totals, so several start and stop pairs in one body sum up. The
// clock is read first here, again to leave the counter loads untimed. Calling it on a stopped
// timer adds nothing.
void B::StopTimer() {
    if (!timerOn_) return;
    duration_ += std::chrono::steady_clock::now() - start_;
    netAllocs_ += detail::allocationCounters.Allocations.load(std::memory_order_relaxed) - startAllocs_;
    netBytes_ += detail::allocationCounters.Bytes.load(std::memory_order_relaxed) - startBytes_;
    timerOn_ = false;
}

void B::ReportAllocs() noexcept { showAllocs_ = true; }

// Includes the interval still open, so a body may ask in mid-run without stopping the timer.
int64_t B::Elapsed() const {
    auto d = duration_;
    if (timerOn_) d += std::chrono::steady_clock::now() - start_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

namespace detail {

namespace {

// Upper bound of N, which also ends the search in launch when a body is too fast to ever reach the
// goal.
constexpr int64_t maxN = 1'000'000'000;

// At most ten lines of a benchmark's output are printed: it is recorded
// again on every call of the body.
void trimOutput(std::string& output) {
    constexpr int maxNewlines = 10;
    int newlines = 0;
    for (std::size_t j = 0; j < output.size(); ++j) {
        if (output[j] == '\n' && ++newlines >= maxNewlines) {
            // The cut removes the tenth newline and the marker's own leading newline replaces it,
            // so ten whole lines stay.
            output.resize(j);
            output += "\n\t... [output truncated]\n";
            break;
        }
    }
}

std::string_view goos() {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(__FreeBSD__)
    return "freebsd";
#else
    return "unknown";
#endif
}

// Chosen by the compiler's macros, so it names the target of the build. 32-bit RISC-V and
// big-endian 64-bit PowerPC fall through to "unknown".
std::string_view goarch() {
#if defined(__x86_64__)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "386";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    return "ppc64le";
#elif defined(__s390x__)
    return "s390x";
#else
    return "unknown";
#endif
}

}  // namespace

// Scales the last run to the goal, then bounds the step. With a goal of 1e9 ns and one iteration
// of 500 ns, the estimate is 2,000,000, a fifth more makes 2,400,000, and the hundredfold limit
// cuts it to 100. If those 100 then take 20,000 ns, the next N is 10,000.
int64_t PredictN(int64_t goalns, int64_t prevIters, int64_t prevns, int64_t last) {
    if (prevns <= 0) prevns = 1;  // round up rather than divide by zero
    // Multiply before dividing: for very fast bodies prevIters is close to
    // prevns, and dividing first would give 0 or 1 and hide an order of
    // magnitude. The product stays in range because N is at most 1e9 and
    // the goal a duration; a double takes over when it would not.
    int64_t n = 0;
    // With prevIters at 1e8 the integer product fits for goals up to about 92 seconds; longer
    // goals take the double branch.
    if (prevIters != 0 && goalns > INT64_MAX / prevIters) {
        // The limit is applied while the value is still a double, because converting one outside
        // the range of int64_t is undefined.
        n = static_cast<int64_t>(std::min(static_cast<double>(goalns) * static_cast<double>(prevIters) /
                                              static_cast<double>(prevns),
                                          static_cast<double>(maxN)));
    } else {
        n = goalns * prevIters / prevns;
    }
    n += n / 5;                    // run a fifth more than the estimate
    n = std::min(n, 100 * last);   // grow at most a hundredfold, in case of a bad measurement
    n = std::max(n, last + 1);     // and at least by one
    return std::min(n, maxN);
}

// Keeps about four significant digits. Each added decimal widens the field by one, plus one for
// the point, so the units digit stays in the same column. The limits lie where rounding would add
// a digit: 99.99 prints as 99.99, but 99.995 and above move to one decimal and print as 100.0.
std::string PrettyPrint(double x, std::string_view unit) {
    const double y = std::fabs(x);
    if (y == 0 || y >= 999.95) return fmt::format("{:10.0f} {}", x, unit);
    if (y >= 99.995) return fmt::format("{:12.1f} {}", x, unit);
    if (y >= 9.9995) return fmt::format("{:13.2f} {}", x, unit);
    if (y >= 0.99995) return fmt::format("{:14.3f} {}", x, unit);
    if (y >= 0.099995) return fmt::format("{:15.4f} {}", x, unit);
    if (y >= 0.0099995) return fmt::format("{:16.5f} {}", x, unit);
    if (y >= 0.00099995) return fmt::format("{:17.6f} {}", x, unit);
    return fmt::format("{:18.7f} {}", x, unit);
}

// The time column is left out when the time per iteration is zero, which also covers an N of zero.
std::string FormatResult(const BenchmarkResult& result) {
    std::string out = fmt::format("{:8d}", result.N);
    const double ns = result.N > 0 ? static_cast<double>(result.Nanoseconds) / static_cast<double>(result.N) : 0;
    if (ns != 0) {
        out += '\t';
        out += PrettyPrint(ns, "ns/op");
    }
    return out;
}

// Integer division rounds down: 1500 allocations over 1000 iterations show as 1 allocs/op.
std::string FormatMemory(const BenchmarkResult& result) {
    const uint64_t n = result.N > 0 ? static_cast<uint64_t>(result.N) : 0;
    const uint64_t bytes = n > 0 ? result.Bytes / n : 0;
    const uint64_t allocs = n > 0 ? result.Allocations / n : 0;
    return fmt::format("{:8d} B/op\t{:8d} allocs/op", bytes, allocs);
}

std::string BenchmarkName(std::string_view name, int procs) {
    if (procs != 1) return fmt::format("{}-{}", name, procs);
    return std::string(name);
}

// Returns the first model name found, or an empty string when the file cannot be opened or has no
// such line; printHeader then omits the cpu line.
std::string CpuName() {
    std::FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (file == nullptr) return {};
    std::string name;
    char line[1024];
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        std::string_view s(line);
        if (!s.starts_with("model name")) continue;
        const std::size_t colon = s.find(':');
        if (colon == std::string_view::npos) continue;
        s.remove_prefix(colon + 1);
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (!s.empty() && space(s.front())) s.remove_prefix(1);
        while (!s.empty() && space(s.back())) s.remove_suffix(1);
        // Copies the text out of the line buffer, which s only points into.
        name = s;
        break;
    }
    std::fclose(file);
    return name;
}

BenchmarkRunner::BenchmarkRunner(const Options& options, std::span<const int> cpus, std::string_view importPath)
    : options_(options), cpus_(cpus), importPath_(importPath) {}

// Prints once per runner, however many benchmarks reach it.
void BenchmarkRunner::printHeader() {
    if (headerPrinted_) return;
    headerPrinted_ = true;
    std::string header = fmt::format("goos: {}\ngoarch: {}\n", goos(), goarch());
    if (!importPath_.empty()) header += fmt::format("pkg: {}\n", importPath_);
    if (const std::string cpu = CpuName(); !cpu.empty()) header += fmt::format("cpu: {}\n", cpu);
    Print(header);
}

// Performs one measured call of the body. The reset discards earlier runs on the same B, so its
// totals describe the latest N alone. Returns false only when the body threw; a body that merely
// marked itself failed still returns true, and callers must check Failed as well.
bool BenchmarkRunner::runN(B& b, const InternalBenchmark& benchmark, int64_t n) {
    b.N = n;
    b.ResetTimer();
    b.StartTimer();
    std::exception_ptr thrown;
    try {
        benchmark.F(b);
    } catch (...) {
        thrown = std::current_exception();
    }
    // Reached on both paths because the exception is held back until here. A body that already
    // stopped the timer loses nothing.
    b.StopTimer();
    if (!thrown) return true;
    b.Fail();
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        thrownWhat_ = e.what();
    } catch (...) {
        thrownWhat_ = "unknown exception";
    }
    return false;
}

// Expects the run with N = 1 to be done on b already, since the loop starts from its N and elapsed
// time. Returns false only when a later run threw.
bool BenchmarkRunner::launch(B& b, const InternalBenchmark& benchmark) {
    if (options_.Benchtime.Count > 0) {
        // The run with N = 1 is done; -test.benchtime=1x takes its result.
        if (options_.Benchtime.Count > 1) return runN(b, benchmark, options_.Benchtime.Count);
        return true;
    }
    const int64_t goal = options_.Benchtime.Duration;
    // Stops at whichever comes first: a failure, the goal reached, or N at its maximum. PredictN
    // raises N by at least one each time, so the loop ends.
    for (int64_t n = 1; !b.Failed() && b.Elapsed() < goal && n < maxN;) {
        const int64_t last = n;
        n = PredictN(goal, b.N, b.Elapsed(), last);
        if (!runN(b, benchmark, n)) return false;
    }
    return true;
}

// Returns true when the body threw, which tells Run to stop altogether; an ordinary failure
// returns false and Run moves on. The recorded output is printed before the panic report.
bool BenchmarkRunner::reportFailure(const B& b, std::string_view name, bool completed) {
    Print(fmt::format("--- FAIL: {}\n{}", name, b.Output()));
    if (completed) return false;
    ReportPanic(thrownWhat_);
    return true;
}

// Returns false if any benchmark failed. It sets panicked but never clears it, so the caller must
// initialise it. The list of processor counts must not be empty, as its largest element is read at
// once.
bool BenchmarkRunner::Run(std::span<const InternalBenchmark> benchmarks, const Matcher& matcher, bool& panicked) {
    // The name column: the longest selected name with the widest suffix,
    // plus that suffix's length and one blank once more.
    const int maxprocs = std::max(1, *std::max_element(cpus_.begin(), cpus_.end()));
    const std::size_t extLen = BenchmarkName("", maxprocs).size();
    std::vector<const InternalBenchmark*> selected;
    std::size_t width = 0;
    for (const InternalBenchmark& benchmark : benchmarks) {
        if (!matcher.Matches(Rewrite(benchmark.Name))) continue;
        selected.push_back(&benchmark);
        // For a name of 12 characters and a largest count of 8, the suffix "-8" gives 14, and 2 +
        // 1 more make a width of 17.
        width = std::max(width, BenchmarkName(benchmark.Name, maxprocs).size() + extLen + 1);
    }

    bool ok = true;
    for (const InternalBenchmark* benchmark : selected) {
        const std::string name(benchmark->Name);
        if (options_.Verbose) {
            printHeader();
            Print(name + "\n");
        }

        // The first call, with N = 1, tells whether the body works at all.
        auto first = std::make_unique<B>(name, options_.Verbose);
        SetRunning(name);
        const bool completed = runN(*first, *benchmark, 1);
        ClearRunning();
        if (first->Failed()) {
            ok = false;
            if (reportFailure(*first, name, completed)) {
                panicked = true;
                return false;
            }
            continue;
        }
        // Without verbose output the header waits for a first call that succeeds, so a run in
        // which each one fails prints none.
        printHeader();

        bool firstRound = true;
        for (const int procs : cpus_) {
            for (uint64_t j = 0; j < options_.Count; ++j) {
                const std::string fullName = BenchmarkName(name, procs);
                // Printed before measuring, so the name stands there while the body runs; the
                // result later completes the same line. Verbose mode has printed the plain name
                // already and builds the full line at the end.
                if (!options_.Verbose) Print(fmt::format("{:<{}}\t", fullName, width));

                // Every round after the first measures afresh, from N = 1.
                std::unique_ptr<B> fresh;
                B* b = first.get();
                if (!firstRound) {
                    fresh = std::make_unique<B>(name, options_.Verbose);
                    b = fresh.get();
                }
                firstRound = false;
                SetRunning(fullName);
                // The first round reuses the trial call made above, so that work is not repeated;
                // a fresh B needs its own run with N = 1 before launch.
                bool completed = b == first.get() || runN(*b, *benchmark, 1);
                if (completed && !b->Failed()) completed = launch(*b, *benchmark);
                ClearRunning();

                if (b->Failed()) {
                    ok = false;
                    if (reportFailure(*b, fullName, completed)) {
                        panicked = true;
                        return false;
                    }
                    continue;
                }
                // The timer is stopped by now, so these totals belong to the last and normally
                // largest run.
                const BenchmarkResult result{b->N, b->Elapsed(), b->netAllocs_, b->netBytes_};
                std::string line = FormatResult(result);
                if (options_.Verbose) line = fmt::format("{:<{}}\t{}", fullName, width, line);
                if (options_.Benchmem || b->showAllocs_) line += "\t" + FormatMemory(result);
                line += '\n';
                if (!b->Output().empty()) {
                    // Trimming works in place, so it is done on a copy. Failure reports print
                    // their output in full.
                    std::string output = b->Output();
                    trimOutput(output);
                    line += fmt::format("--- BENCH: {}\n{}", fullName, output);
                }
                Print(line);
            }
        }
    }
    return ok;
}

}  // namespace detail

}  // namespace testkit
