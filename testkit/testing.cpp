/*
 * Runs a test program's cases, examples and benchmarks and turns the outcome into an exit status.
 * M::Run calls M::run, which checks the options, compiles the patterns, starts the Alarm, and
 * hands cases and examples to Runner; benchmarks follow only when those passed. A TB gathers its
 * log text until Runner prints it on failure, or prints it at once in verbose mode. The running
 * name is shared with the watchdog thread under a mutex. The first failed write to standard output
 * is remembered, and M::Run checks it last, since a lost report overrides the status.
 */
#include "testkit/testing.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "testkit/allocs.h"
#include "testkit/duration.h"
#include "testkit/flags.h"
#include "testkit/match.h"
#include "testkit/quote.h"
#include "testkit/runner.h"
#include "testkit/trace.h"

namespace testkit {

namespace detail {

// constinit demands constant initialisation, so code running in another object's static
// constructor already finds the counters set.
constinit AllocationCounters allocationCounters;

namespace {

// "    FILE:LINE: " and the text, later lines indented by eight blanks, one
// closing line feed; a final line feed of the text is dropped first.
std::string decorate(std::string_view text, std::string_view place) {
    // With place "a.cpp:7", the text "x\ny\n" becomes "    a.cpp:7: x\n        y\n". Just one
    // final line feed is dropped, so "x\n\n" keeps an indented blank line.
    std::string out = fmt::format("    {}: ", place);
    if (text.ends_with('\n')) text.remove_suffix(1);
    for (std::size_t feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n')) {
        out.append(text.substr(0, feed));
        out += "\n        ";
        text.remove_prefix(feed + 1);
    }
    out.append(text);
    out += '\n';
    return out;
}

// The errno of the first write to standard output that failed, or 0: a run
// whose report is lost cannot pass, whatever its cases did.
int stdoutErrno = 0;

// The flush is attempted even after a short write. Failures on standard error are not recorded.
// EIO stands in when errno is 0, because a stored 0 would read as success.
void write(std::FILE* stream, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    const bool flushed = std::fflush(stream) == 0;
    if (stream == stdout && (!written || !flushed) && stdoutErrno == 0) stdoutErrno = errno != 0 ? errno : EIO;
}

// The case that is running and since when, for the watchdog.
std::mutex runningMutex;
// Both are guarded by runningMutex. An empty name means that no case is running, and runningSince
// then holds a stale time that must not be used.
std::string runningName;
std::chrono::steady_clock::time_point runningSince;

// Does not return. The watchdog arrives here still holding its Alarm's mutex, so a main thread
// that has reached ~Alarm blocks there until the process ends.
[[noreturn]] void timedOut(int64_t timeout) {
    // The watchdog and the main thread may both find the deadline passed;
    // one of them reports it and ends the process, the other waits for that.
    static std::atomic_flag ending;
    if (ending.test_and_set()) {
        while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::string message = fmt::format("panic: test timed out after {}\n", FormatDuration(timeout));
    {
        std::lock_guard lock(runningMutex);
        if (!runningName.empty()) {
            const auto ran = std::chrono::steady_clock::now() - runningSince;
            // Rounds to the nearest whole second, so 1.4s is shown as 1s. FormatDuration is given
            // nanoseconds, hence the multiplication below.
            const int64_t seconds = std::chrono::round<std::chrono::seconds>(ran).count();
            message += fmt::format("running tests:\n\t{} ({})\n", runningName, FormatDuration(seconds * 1'000'000'000));
        }
    }
    // Whatever a case printed goes out first, unless the main thread holds
    // the stream: waiting for it could hang the very process being ended.
    if (ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        funlockfile(stdout);
    }
    (void)!::write(STDERR_FILENO, message.data(), message.size());
    // _Exit runs no static destructors or atexit handlers, which would otherwise run while the
    // other thread may still be using the same objects.
    std::_Exit(2);
}

// Serves both outcomes: the first field takes FAIL or PASS, as in "--- PASS: TestOne (0.02s)".
constexpr std::string_view failFormat = "--- {}: {} ({})\n";

// The run time of a case as it is printed: seconds with two decimals.
std::string fmtDuration(std::chrono::steady_clock::duration d) {
    return fmt::format("{:.2f}s", std::chrono::duration<double>(d).count());
}

// The message of a body's exception.
std::string describe(std::exception_ptr error) {
    // Rethrowing is how an exception_ptr is looked into. The pointer must not be null, so callers
    // test it first.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

void Print(std::string_view text) { write(stdout, text); }

// Called at the end of a run. The stream's error flag stays set after a failed write, so ferror
// also finds a failure in a case's own printing that write() never saw. An errno recorded earlier
// is kept.
int StdoutFailure() {
    // What a case printed on its own goes through the same stream.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && stdoutErrno == 0) stdoutErrno = errno != 0 ? errno : EIO;
    return stdoutErrno;
}
void PrintError(std::string_view text) { write(stderr, text); }

int Processors() {
    if (const char* env = std::getenv("GOMAXPROCS"); env != nullptr) {
        int n = 0;
        const std::string_view s(env);
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The whole value has to be a number: "4" is taken, while "4x", "0", " 4" or a number too
        // large for int falls through to the affinity mask.
        if (ec == std::errc{} && ptr == s.data() + s.size() && n > 0) return n;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    // Reached when the mask cannot be read, for example because the kernel's mask is larger than
    // cpu_set_t. The result is at least 1.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// Takes one item per turn; when no comma is left, substr(0, npos) yields the rest and the loop
// ends after it. " 1, 2,,4" gives 1, 2, 4, and "2,0" gives the error "0". Repeated counts are
// kept, so "2,2" means two rounds.
std::expected<std::vector<int>, std::string> ParseCpuList(std::string_view list, int processors) {
    std::vector<int> cpus;
    while (true) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || (item.front() >= '\t' && item.front() <= '\r'))) {
            item.remove_prefix(1);
        }
        while (!item.empty() && (item.back() == ' ' || (item.back() >= '\t' && item.back() <= '\r'))) {
            item.remove_suffix(1);
        }
        if (!item.empty()) {
            int n = 0;
            const char* first = item.data();
            const char* last = item.data() + item.size();
            // from_chars refuses a plus sign, so it is stepped over by hand. A lone "+" then
            // leaves an empty range, which the test below refuses.
            if (*first == '+') ++first;
            const auto [ptr, ec] = std::from_chars(first, last, n);
            if (first == last || ec != std::errc{} || ptr != last || n <= 0) {
                return std::unexpected(std::string(item));
            }
            cpus.push_back(n);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    if (cpus.empty()) cpus.push_back(processors);
    return cpus;
}

// The name is copied, so the watchdog never depends on the caller's storage.
void SetRunning(std::string_view name) {
    std::lock_guard lock(runningMutex);
    runningName.assign(name);
    runningSince = std::chrono::steady_clock::now();
}

void ClearRunning() {
    std::lock_guard lock(runningMutex);
    runningName.clear();
}

std::chrono::steady_clock::time_point Deadline(std::chrono::steady_clock::time_point now, int64_t timeoutNanoseconds) {
    using Clock = std::chrono::steady_clock;
    if (timeoutNanoseconds <= 0) return now;
    const auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(timeoutNanoseconds));
    // Subtracting from the maximum avoids forming now + timeout, which is the very sum that could
    // overflow.
    if (timeout > Clock::time_point::max() - now) return Clock::time_point::max();
    return now + timeout;
}

Alarm::Alarm(int64_t timeoutNanoseconds)
    : timeout_(timeoutNanoseconds), deadline_(Deadline(std::chrono::steady_clock::now(), timeoutNanoseconds)) {
    if (timeout_ <= 0) return;
    // The thread starts in the body, after the members are constructed, because it uses the mutex,
    // the condition variable and stopping_ straight away.
    watchdog_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        // The predicate absorbs spurious wake-ups and also sees a stop requested before the wait
        // began. The result is false only when the deadline came and stopping_ was still unset.
        if (!wake_.wait_until(lock, deadline_, [this] { return stopping_; })) timedOut(timeout_);
    });
}

Alarm::~Alarm() {
    // No thread was started for a timeout of zero or less.
    if (!watchdog_.joinable()) return;
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // watchdog's test of stopping_ and its sleep. If it were lost there, join would wait until
        // the deadline.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    watchdog_.join();
}

void Alarm::Check() {
    // Needs no lock: timeout_ and deadline_ do not change after construction.
    if (timeout_ > 0 && std::chrono::steady_clock::now() >= deadline_) timedOut(timeout_);
}

// The message appears twice, first marked as recovered and then on an indented line of its own.
void ReportPanic(std::string_view what) {
    PrintError(fmt::format("panic: {} [recovered]\n\tpanic: {}\n", what, what));
}

// Runs the cases and the examples, printing each outcome as it comes.
class Runner {
public:
    Runner(const Options& options, Alarm& alarm) : options_(options), alarm_(alarm) {}

    // Every selected case, once per processor count and repetition. Sets
    // ran when any case ran; false when any failed.
    bool RunTests(std::span<const InternalTest> tests, std::span<const int> cpus, const Matcher& matcher, bool& ran) {
        bool ok = true;
        // With two processor counts and a Count of 3, a selected case runs up to six times. Only
        // the number of entries in cpus is used here, not their values.
        for (std::size_t c = 0; c < cpus.size() && !panicked_; ++c) {
            for (uint64_t i = 0; i < options_.Count && !panicked_; ++i) {
                if (shouldFailFast()) break;
                if (i > 0 && !ran) break;  // nothing matched the first time: nothing will
                for (const InternalTest& test : tests) {
                    if (!matcher.Matches(Rewrite(test.Name))) continue;
                    // Tested again inside the pass, so that a failure under Failfast or a throw
                    // stops the remaining cases and not just the next repetition.
                    if (shouldFailFast() || panicked_) break;
                    ran = true;
                    if (!runTest(test)) ok = false;
                }
            }
        }
        return ok;
    }

    // Every selected example, once: its standard output is captured and
    // compared with the output it promises.
    bool RunExamples(std::span<const InternalExample> examples, const Matcher& matcher, bool& ran) {
        bool ok = true;
        for (const InternalExample& example : examples) {
            if (panicked_) break;
            if (!matcher.Matches(example.Name)) continue;
            ran = true;
            if (!runExample(example)) ok = false;
        }
        return ok;
    }

    [[nodiscard]] bool Panicked() const { return panicked_; }

private:
    bool shouldFailFast() const { return options_.Failfast && failures_ > 0; }

    // The body's exception is held until the name is cleared and the outcome line printed, so "---
    // FAIL" precedes the panic report. Returns false for a failed or throwing case.
    bool runTest(const InternalTest& test) {
        alarm_.Check();
        T t(std::string(test.Name), options_.Verbose);
        if (options_.Verbose) Print(fmt::format("=== RUN   {}\n", t.Name()));
        SetRunning(t.Name());
        const auto start = std::chrono::steady_clock::now();
        std::exception_ptr thrown;
        try {
            test.F(t);
        } catch (...) {
            thrown = std::current_exception();
        }
        const std::string took = fmtDuration(std::chrono::steady_clock::now() - start);
        ClearRunning();
        // Must come before Failed() is read: a body that throws without calling Fail would
        // otherwise be reported as passed.
        if (thrown) t.Fail();
        if (t.Failed()) {
            ++failures_;
            // In verbose mode output_ is empty, as the log lines were already printed. A passing
            // quiet case drops its log.
            Print(fmt::format(failFormat, "FAIL", t.Name(), took) + t.output_);
        } else if (options_.Verbose) {
            Print(fmt::format(failFormat, "PASS", t.Name(), took));
        }
        if (thrown) {
            ReportPanic(describe(thrown));
            panicked_ = true;
        }
        return !t.Failed();
    }

    bool runExample(const InternalExample& example) {
        alarm_.Check();
        if (options_.Verbose) Print(fmt::format("=== RUN   {}\n", example.Name));
        SetRunning(example.Name);
        const auto start = std::chrono::steady_clock::now();
        std::exception_ptr thrown;
        // An exception from the example lands in thrown, while the returned error concerns only
        // the capture itself.
        auto captured = capture(example.F, thrown);
        const std::string took = fmtDuration(std::chrono::steady_clock::now() - start);
        ClearRunning();

        std::string fail;
        if (!captured) {
            fail = captured.error() + "\n";
        } else {
            const std::string_view got = trimSpace(*captured);
            const std::string_view want = trimSpace(example.Output);
            // Output is not compared after a throw, since it may have been cut short. That leaves
            // fail empty, which is why passed below also tests thrown.
            if (got != want && !thrown) fail = fmt::format("got:\n{}\nwant:\n{}\n", got, want);
        }
        const bool passed = fail.empty() && !thrown;
        if (!passed) {
            ++failures_;
            Print(fmt::format(failFormat, "FAIL", example.Name, took) + fail);
        } else if (options_.Verbose) {
            Print(fmt::format(failFormat, "PASS", example.Name, took));
        }
        if (thrown) {
            ReportPanic(describe(thrown));
            panicked_ = true;
        }
        return passed;
    }

    // Calls f with standard output sent to a temporary file, and gives what
    // it printed; the error says why the output could not be captured.
    static std::expected<std::string, std::string> capture(void (*f)(), std::exception_ptr& thrown) {
        std::FILE* file = std::tmpfile();
        if (file == nullptr) return std::unexpected(std::string("testing: cannot capture the example's output"));
        // Text still buffered belongs to the real standard output; without this flush it would end
        // up in the example's file.
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        // Redirecting the descriptor rather than the stream also captures output that bypasses
        // stdio. If this step fails, the example is not run.
        if (saved < 0 || ::dup2(::fileno(file), STDOUT_FILENO) < 0) {
            if (saved >= 0) ::close(saved);
            std::fclose(file);
            return std::unexpected(std::string("testing: cannot capture the example's output"));
        }
        try {
            f();
        } catch (...) {
            // Caught here so that standard output is restored even when the example throws.
            thrown = std::current_exception();
        }
        // Must precede the restore, or the example's last buffered text would go to the real
        // output and be missing from the comparison.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);

        std::string out;
        // The duplicated descriptor shares its offset with file, so the position is at the end of
        // what the example wrote.
        std::rewind(file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) out.append(buffer, n);
        std::fclose(file);
        return out;
    }

    static std::string_view trimSpace(std::string_view s) {
        // The range from tab to carriage return covers line feed, vertical tab and form feed too.
        // Only the ends are trimmed, so blanks inside the text still count in a comparison.
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (!s.empty() && space(s.front())) s.remove_prefix(1);
        while (!s.empty() && space(s.back())) s.remove_suffix(1);
        return s;
    }

    // Options and alarm are held by reference and must outlive the Runner; M::run declares both
    // before it.
    const Options& options_;
    Alarm& alarm_;
    uint64_t failures_ = 0;
    bool panicked_ = false;
};

}  // namespace detail

// TB

TB::TB(std::string name, bool verbose) : name_(std::move(name)), verbose_(verbose) {}

const std::string& TB::Name() const noexcept { return name_; }
bool TB::Failed() const noexcept { return failed_; }
// Only marks the case; the body goes on running.
void TB::Fail() noexcept { failed_ = true; }
const std::string& TB::Output() const noexcept { return output_; }

void TB::Log(std::string_view text, std::source_location where) {
    // Without registered helpers the caller's own place is enough, and no trace has to be taken.
    if (helperPCs_.empty()) {
        record(text, detail::Place(where.file_name(), where.line()));
        return;
    }
    const detail::CallTrace trace = detail::TraceOf(where, helperPCs_);
    record(text, trace.Places[trace.Decoration]);
}

void TB::Helper() {
    // The return address less one lies in the call, inside the helper's
    // code even when the helper was inlined into its caller.
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - 1;
    // Each address is kept once, so a helper called in a loop does not grow the list.
    if (std::find(helperPCs_.begin(), helperPCs_.end(), pc) == helperPCs_.end()) helperPCs_.push_back(pc);
}

void TB::record(std::string_view text, std::string_view place) {
    std::string line = detail::decorate(text, place);
    // Verbose lines appear while the case runs. Otherwise they wait in output_, and runTest prints
    // them under the FAIL line.
    if (verbose_) {
        detail::Print(line);
    } else {
        output_ += line;
    }
}

void TB::Error(std::string_view text, std::source_location where) {
    // Passing where on keeps the place Error was given, rather than one inside this function.
    Log(text, where);
    Fail();
}

T::T(std::string name, bool verbose) : TB(std::move(name), verbose) {}

// M

M::M(std::string_view importPath, std::span<const InternalTest> tests, std::span<const InternalBenchmark> benchmarks,
     std::span<const InternalExample> examples, int argc, char** argv)
    : importPath_(importPath), tests_(tests), benchmarks_(benchmarks), examples_(examples) {
    if (argc > 0 && argv != nullptr && argv[0] != nullptr) program_ = argv[0];
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] != nullptr) args_.emplace_back(argv[i]);
    }
}

// A failed write to standard output replaces any status with 1, so a run whose cases all passed
// still fails when its report could not be written.
int M::Run() {
    const int status = run();
    const int error = detail::StdoutFailure();
    if (error == 0) return status;
    detail::PrintError(fmt::format("testing: cannot write standard output: {}\n", std::strerror(error)));
    return 1;
}

// Returns 0 for a pass or a listing, 1 for a failure or a bad pattern or processor list, and 2 for
// a throwing body or the option checks made here. A refused parse supplies its own status.
int M::run() {
    using namespace detail;
    const int processors = Processors();

    // Options, checked whole before anything runs.
    const std::vector<std::string_view> args(args_.begin(), args_.end());
    const auto parsed = ParseOptions(args, processors);
    if (!parsed) {
        if (!parsed.error().Message.empty()) PrintError(parsed.error().Message + "\n");
        PrintError(Usage(program_, processors));
        return parsed.error().Status;
    }
    const Options& options = *parsed;
    if (options.Parallel < 1) {
        PrintError("testing: -parallel can only be given a positive integer\n" + Usage(program_, processors));
        return 2;
    }
    if (!options.Fuzz.empty() && options.Fuzzcachedir.empty()) {
        PrintError("testing: -test.fuzzcachedir must be set if -test.fuzz is set\n" + Usage(program_, processors));
        return 2;
    }

    // The list: names only, nothing runs.
    if (!options.List.empty()) {
        const auto pattern = CompilePattern(options.List);
        if (!pattern) {
            PrintError(fmt::format("testing: invalid regexp in -test.list ({}): {}\n", Quote(options.List),
                                   pattern.error()));
            return 1;
        }
        // Gathered into one string and printed together. No Alarm exists yet, so the timeout does
        // not apply to a listing.
        std::string names;
        for (const InternalTest& test : tests_) {
            if (PartialMatch(**pattern, test.Name)) names += fmt::format("{}\n", test.Name);
        }
        for (const InternalBenchmark& benchmark : benchmarks_) {
            if (PartialMatch(**pattern, benchmark.Name)) names += fmt::format("{}\n", benchmark.Name);
        }
        for (const InternalExample& example : examples_) {
            if (PartialMatch(**pattern, example.Name)) names += fmt::format("{}\n", example.Name);
        }
        Print(names);
        return 0;
    }

    // Processor counts and patterns.
    const auto cpus = ParseCpuList(options.Cpu, processors);
    if (!cpus) {
        PrintError(fmt::format("testing: invalid value {} for -test.cpu\n", Quote(cpus.error())));
        return 1;
    }
    const auto runMatcher = Matcher::New(options.Run, "-test.run");
    if (!runMatcher) {
        PrintError(fmt::format("testing: {}\n", runMatcher.error()));
        return 1;
    }
    const auto benchMatcher = Matcher::New(options.Bench, "-test.bench");
    if (!benchMatcher) {
        PrintError(fmt::format("testing: {}\n", benchMatcher.error()));
        return 1;
    }

    // The timeout counts from here. Being a local, the alarm stops and joins its watchdog on every
    // return below.
    Alarm alarm(options.Timeout);
    Runner runner(options, alarm);

    // Cases, then examples.
    bool ran = false;
    const bool testsOk = runner.RunTests(tests_, *cpus, *runMatcher, ran);
    // Called even when cases failed, so their examples are still reported. After a throw its loop
    // ends at once, because the Runner keeps panicked_ from the cases.
    const bool examplesOk = runner.RunExamples(examples_, *runMatcher, ran);
    // A throw ends the run with status 2 before the warning, the benchmarks and the final PASS or
    // FAIL line.
    if (runner.Panicked()) return 2;

    // The warning when nothing was selected.
    if (!ran && options.Bench.empty() && options.Fuzz.empty()) PrintError("testing: warning: no tests to run\n");

    // Benchmarks, only after cases that all passed.
    bool ok = testsOk && examplesOk;
    if (ok && !options.Bench.empty()) {
        alarm.Check();
        BenchmarkRunner benchmarks(options, *cpus, importPath_);
        bool panicked = false;
        ok = benchmarks.Run(benchmarks_, *benchMatcher, panicked);
        if (panicked) return 2;
    }

    // The verdict.
    alarm.Check();
    if (!ok) {
        Print("FAIL\n");
        return 1;
    }
    Print("PASS\n");
    return 0;
}

}  // namespace testkit
