// testkit: a small case runner for check programs, in the manner of Go's
// testing package. A check program registers named cases and benchmarks,
// hands them to an M, and exits with what M::Run returns:
//
//   void TestSum(testkit::T& t) {
//       if (Sum(2, 2) != 4) t.Error("Sum(2, 2) is not 4");
//   }
//   void BenchmarkSum(testkit::B& b) {
//       for (int64_t i = 0; i < b.N; ++i) (void)Sum(2, 2);
//   }
//
//   int main(int argc, char** argv) {
//       static const testkit::InternalTest tests[] = {{"TestSum", TestSum}};
//       static const testkit::InternalBenchmark benchmarks[] = {{"BenchmarkSum", BenchmarkSum}};
//       testkit::M m("example.org/sum", tests, benchmarks, {}, argc, argv);
//       return m.Run();
//   }
//
// Run with no options, such a program runs every case and prints "PASS" (or
// each failed case and "FAIL"); "-test.v" shows every case, "-test.run=RE"
// and "-test.bench=RE" select cases and benchmarks, "-h" lists all options.
//
// Cases, examples and benchmarks run one at a time, in registration order,
// on the thread that calls M::Run. A failed check marks its case failed and
// records a report; it never stops the case. T and B are not safe to share
// between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

class TB;

namespace detail {
class Runner;
class BenchmarkRunner;
bool Fail(TB& t, std::string_view failure, std::string_view message, std::source_location where);
}  // namespace detail

// What cases and benchmarks share: a name, a failed flag and a report buffer.
class TB {
public:
    TB(const TB&) = delete;
    TB& operator=(const TB&) = delete;

    [[nodiscard]] const std::string& Name() const noexcept;
    [[nodiscard]] bool Failed() const noexcept;

    // Marks the case failed; the case goes on.
    void Fail() noexcept;

    // Records text for the case's output, decorated with the base name of the
    // source file and the line of `where`: "    FILE:LINE: " and the text,
    // every inner line feed followed by eight blanks, one closing line feed.
    // Printed at once in verbose mode, else under the case's "--- FAIL: " line.
    // Called from a helper (below), the place is that of the first caller
    // that is not one.
    void Log(std::string_view text, std::source_location where = std::source_location::current());

    // Log, then Fail.
    void Error(std::string_view text, std::source_location where = std::source_location::current());

    // Marks the calling function as a helper of this case: what a check or
    // Log records from inside it is decorated with the place of the first
    // caller that is not a helper, as if the helper's code stood there. A
    // report's "Error Trace" still names every level. Functions are told
    // apart by the name their debug information gives and their file, so
    // overloads of one name in one file's anonymous namespace are marked
    // together.
    //
    //   void checkRow(testkit::T& t, const Row& row) {
    //       t.Helper();
    //       testkit::Equal(t, row.want, Convert(row.in));  // reported at the caller
    //   }
    //
    // Needs the program's debug information; without it the place stays
    // that of the check.
    [[gnu::noinline]] void Helper();

    // The recorded reports not yet printed: all of them unless verbose.
    [[nodiscard]] const std::string& Output() const noexcept;

protected:
    TB(std::string name, bool verbose);
    ~TB() = default;

private:
    friend class detail::Runner;
    friend class detail::BenchmarkRunner;
    friend bool detail::Fail(TB& t, std::string_view failure, std::string_view message, std::source_location where);

    // Records text decorated with place ("FILE:LINE").
    void record(std::string_view text, std::string_view place);

    std::string name_;
    std::string output_;
    std::vector<std::uintptr_t> helperPCs_;  // a place inside each function that called Helper
    bool failed_ = false;
    bool verbose_ = false;
};

// The context of one running case. A T made outside a run (a check's own
// unit test, say) records into Output() and prints nothing.
class T : public TB {
public:
    explicit T(std::string name, bool verbose = false);
};

// The context of one benchmark run: the body does its work N times.
//
//   void BenchmarkParse(testkit::B& b) {
//       const std::string text = LoadFixture();  // not measured
//       b.ResetTimer();
//       for (int64_t i = 0; i < b.N; ++i) (void)Parse(text);
//   }
//
// The timer runs while the body runs, except between StopTimer and
// StartTimer; allocations are counted while it runs.
class B : public TB {
public:
    explicit B(std::string name, bool verbose = false);

    // The number of iterations the body is to do in this call.
    int64_t N = 0;

    // Sets the measured time and allocation counts to zero; a running timer
    // keeps running.
    void ResetTimer();
    // Starts measuring; done before each call of the body.
    void StartTimer();
    // Stops measuring, for work that is not to count.
    void StopTimer();
    // Adds the memory figures to this benchmark's line, as -test.benchmem does.
    void ReportAllocs() noexcept;

    // The measured time, in nanoseconds, of the timed stretches so far.
    [[nodiscard]] int64_t Elapsed() const;

private:
    friend class detail::BenchmarkRunner;

    bool timerOn_ = false;
    bool showAllocs_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::nanoseconds duration_{0};
    uint64_t startAllocs_ = 0;
    uint64_t startBytes_ = 0;
    uint64_t netAllocs_ = 0;
    uint64_t netBytes_ = 0;
};

// Registry entries: a name and the function to call.
struct InternalTest {
    std::string_view Name;
    void (*F)(T&);
};
struct InternalBenchmark {
    std::string_view Name;
    void (*F)(B&);
};
// An example prints to standard output; it passes when what it printed and
// Output agree, blanks and line feeds at either end aside.
struct InternalExample {
    std::string_view Name;
    void (*F)();
    std::string_view Output;
};

// The main object of a check program: the import path (printed in the
// benchmark header), the three registries and the command line. The
// registries must outlive the M.
class M {
public:
    M(std::string_view importPath, std::span<const InternalTest> tests,
      std::span<const InternalBenchmark> benchmarks, std::span<const InternalExample> examples, int argc,
      char** argv);

    // Parses the options, runs what they select and prints the verdict.
    // Returns the exit status: 0 after "PASS" (or after -h, or a list),
    // 1 after "FAIL" or a bad pattern, 2 after options that cannot be parsed
    // or a case that threw. A run that exceeds -test.timeout ends the
    // process with status 2 from the watchdog.
    // Whatever that status, a run whose standard output could not be
    // written returns 1, after one line on standard error.
    [[nodiscard]] int Run();

private:
    int run();

    std::string importPath_;
    std::span<const InternalTest> tests_;
    std::span<const InternalBenchmark> benchmarks_;
    std::span<const InternalExample> examples_;
    std::string program_;
    std::vector<std::string> args_;
};

}  // namespace testkit
