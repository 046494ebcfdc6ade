// Durations as the runner's options write them: a signed sequence of decimal
// numbers, each with an optional fraction and a unit, such as "300ms",
// "1.5h" or "2h45m". Units are "ns", "us" (or "µs"), "ms", "s", "m", "h".
//
//   testkit::detail::ParseDuration("1h2m3.5s");  // 3723500000000 (ns)
//   testkit::detail::FormatDuration(90'000'000'000);  // "1m30s"
//
// Internal header of the runner; values are nanoseconds in an int64_t.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace testkit::detail {

// The duration written in text, in nanoseconds; the error names the input
// ("time: invalid duration \"x\"", "time: missing unit in duration \"1\"",
// "time: unknown unit \"d\" in duration \"1d\"").
[[nodiscard]] std::expected<int64_t, std::string> ParseDuration(std::string_view text);

// The shortest text that reads back as the same duration, with the largest
// units first: "1h2m3.5s", "1.5s", "500ms", "1µs", "1ns", "0s".
[[nodiscard]] std::string FormatDuration(int64_t nanoseconds);

// The time goal of a benchmark: a duration, or a fixed count written "Nx".
struct DurationOrCount {
    int64_t Duration = 0;  // nanoseconds, when Count is 0
    int64_t Count = 0;     // the fixed N, or 0

    friend bool operator==(const DurationOrCount&, const DurationOrCount&) = default;
};

// "100x" gives a count, anything else a duration; zero and negative values
// are refused unless allowZero lets zero through. The error is the option
// parser's reason: "invalid count" or "invalid duration".
[[nodiscard]] std::expected<DurationOrCount, std::string> ParseDurationOrCount(std::string_view text,
                                                                               bool allowZero);

// "100x" for a count, else the duration's text.
[[nodiscard]] std::string FormatDurationOrCount(const DurationOrCount& value);

}  // namespace testkit::detail
