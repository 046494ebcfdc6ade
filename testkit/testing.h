// testkit: a small case runner for check programs, in the manner of Go's
// testing package. A check program registers named cases and benchmarks,
// hands them to an M, and exits with what M::Run returns:
//
//   void TestSum(testkit::T& t) { testkit::Equal(t, 4, 2 + 2); }
//   void BenchmarkSum(testkit::B& b) { for (int64_t i = 0; i < b.N; ++i) Sum(); }
//
//   int main(int argc, char** argv) {
//       static const testkit::InternalTest tests[] = {{"TestSum", TestSum}};
//       static const testkit::InternalBenchmark benchmarks[] = {{"BenchmarkSum", BenchmarkSum}};
//       testkit::M m("example.org/sum", tests, benchmarks, {}, argc, argv);
//       return m.Run();
//   }
//
// Cases and benchmarks run one at a time, in registration order. A failed
// check marks its case failed and records a report; it never stops the case.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

namespace testkit {

// The context of one running case.
class T {
public:
    [[nodiscard]] const std::string& Name() const noexcept;
    [[nodiscard]] bool Failed() const noexcept;

    // Marks the case failed; the case goes on.
    void Fail() noexcept;

    // Records text for the case's output, decorated with the base name of the
    // source file and the line of `where`: "    FILE:LINE: " and the text,
    // every inner line feed followed by eight blanks, one closing line feed.
    // Printed at once in verbose mode, else under the case's "--- FAIL: " line.
    void Log(std::string_view text, std::source_location where = std::source_location::current());

    // Log, then Fail.
    void Error(std::string_view text, std::source_location where = std::source_location::current());

    // (further members are the runner's own)
};

}  // namespace testkit
