// The runner's parts as tables: durations, option values and the option
// parser, patterns, the next N of a benchmark, result lines, the decoration
// of reports and the benchmark timer.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/duration.h"
#include "testkit/flags.h"
#include "testkit/match.h"
#include "testkit/quote.h"
#include "testkit/runner.h"
#include "testkit/testing.h"

namespace {

using namespace testkit::detail;

// Checks the runner's parts directly, without starting a program. The tables send their rows one
// at a time through a parser, formatter or predictor and compare the result with an exact value or
// text, using the nanosecond constants below for durations. Where a result may be a refusal, an
// ASSERT comes before it is opened, and a failed one ends that test with its remaining rows
// unchecked. The timer and report tests drive B and T objects instead.
constexpr int64_t ns = 1;
constexpr int64_t us = 1000 * ns;
constexpr int64_t ms = 1000 * us;
constexpr int64_t sec = 1000 * ms;
constexpr int64_t minute = 60 * sec;
constexpr int64_t hour = 60 * minute;

// Expects the exact count of nanoseconds for each accepted spelling. Several number and unit pairs
// may be joined: 1h2m3.5s is 3600 + 120 + 3.5 seconds.
TEST(Duration, ParsesWhatFormatWrites) {
    struct Row {
        std::string_view text;
        int64_t want;
    };
    // The micro unit has three spellings: u, the micro sign and the Greek mu. The long run of
    // threes must give a full 1,200 seconds, although exact arithmetic cut at the nanosecond would
    // land one below.
    const Row rows[] = {
        {"0", 0},
        {"-0", 0},
        {"1s", sec},
        {"1.5s", 1500 * ms},
        {"500ms", 500 * ms},
        {"2m", 2 * minute},
        {"1h", hour},
        {"1h2m3.5s", hour + 2 * minute + 3500 * ms},
        {"10us", 10 * us},
        {"10\u00b5s", 10 * us},
        {"10\u03bcs", 10 * us},
        {"7ns", 7},
        {"-1.5h", -90 * minute},
        {"+5s", 5 * sec},
        {".5s", 500 * ms},
        {"5.s", 5 * sec},
        {"1.0000000001s", sec},  // below a nanosecond: dropped
        {"0.3333333333333333333333h", 1'200'000'000'000},
        {"9223372036854775807ns", INT64_MAX},
        {"-9223372036854775808ns", INT64_MIN},
    };
    for (const Row& row : rows) {
        const auto got = ParseDuration(row.text);
        ASSERT_TRUE(got.has_value()) << row.text << ": " << got.error();
        EXPECT_EQ(*got, row.want) << row.text;
    }
}

// The message quotes the whole input, not just the faulty tail, so 1s2 is reported in full. A
// blank counts as part of the unit, which makes it unknown.
TEST(Duration, RefusesWithReason) {
    struct Row {
        std::string_view text;
        std::string_view want;
    };
    // The last three are too large in different ways: one past INT64_MAX, a product of about
    // 1.08e19 nanoseconds, and a number that is too big before its unit is applied.
    const Row rows[] = {
        {"", "time: invalid duration \"\""},
        {"-", "time: invalid duration \"-\""},
        {"s", "time: invalid duration \"s\""},
        {".s", "time: invalid duration \".s\""},
        {"1", "time: missing unit in duration \"1\""},
        {"1s2", "time: missing unit in duration \"1s2\""},
        {"1d", "time: unknown unit \"d\" in duration \"1d\""},
        {"1 s", "time: unknown unit \" s\" in duration \"1 s\""},
        {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
        {"3000000h", "time: invalid duration \"3000000h\""},
        {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
    };
    for (const Row& row : rows) {
        const auto got = ParseDuration(row.text);
        ASSERT_FALSE(got.has_value()) << row.text << " gave " << *got;
        EXPECT_EQ(got.error(), row.want) << row.text;
    }
}

// A minute keeps its zero seconds and becomes 1m0s, while a value under a second uses one unit
// with a fraction: 1,234,567 becomes 1.234567ms. INT64_MIN is a case of its own because negating
// it would overflow int64_t.
TEST(Duration, FormatsLargestUnitsFirst) {
    struct Row {
        int64_t value;
        std::string_view want;
    };
    const Row rows[] = {
        {0, "0s"},
        {1, "1ns"},
        {999, "999ns"},
        {1 * us, "1\u00b5s"},
        {1500 * ns, "1.5\u00b5s"},
        {1 * ms, "1ms"},
        {1'234'567, "1.234567ms"},
        {sec, "1s"},
        {1500 * ms, "1.5s"},
        {minute, "1m0s"},
        {90 * sec, "1m30s"},
        {hour + 2 * minute + 3500 * ms, "1h2m3.5s"},
        {-1500 * ms, "-1.5s"},
        {INT64_MIN, "-2562047h47m16.854775808s"},
    };
    for (const Row& row : rows) EXPECT_EQ(FormatDuration(row.value), row.want) << row.value;
}

// A goal ending in x is a count of iterations; other text goes by the duration rules. At most one
// of the two fields is set. allowZero admits zero alone, so -1s is refused even with it.
TEST(Duration, GoalIsDurationOrCount) {
    struct Row {
        std::string_view text;
        bool allowZero;
        std::optional<DurationOrCount> want;  // empty: refused
        std::string_view error = "";
    };
    const Row rows[] = {
        {"100x", false, DurationOrCount{.Duration = 0, .Count = 100}},
        {"1x", false, DurationOrCount{.Duration = 0, .Count = 1}},
        {"+3x", false, DurationOrCount{.Duration = 0, .Count = 3}},
        {"2s", false, DurationOrCount{.Duration = 2 * sec, .Count = 0}},
        {"0x", true, DurationOrCount{}},
        {"0s", true, DurationOrCount{}},
        {"0x", false, std::nullopt, "invalid count"},
        {"-1x", false, std::nullopt, "invalid count"},
        {"x", false, std::nullopt, "invalid count"},
        {"1.5x", false, std::nullopt, "invalid count"},
        {"0s", false, std::nullopt, "invalid duration"},
        {"-1s", true, std::nullopt, "invalid duration"},
        {"1", false, std::nullopt, "invalid duration"},
    };
    for (const Row& row : rows) {
        const auto got = ParseDurationOrCount(row.text, row.allowZero);
        if (row.want) {
            ASSERT_TRUE(got.has_value()) << row.text;
            EXPECT_EQ(*got, *row.want) << row.text;
        } else {
            ASSERT_FALSE(got.has_value()) << row.text;
            EXPECT_EQ(got.error(), row.error) << row.text;
        }
    }
    EXPECT_EQ(FormatDurationOrCount({.Duration = 0, .Count = 100}), "100x");
    EXPECT_EQ(FormatDurationOrCount({.Duration = minute, .Count = 0}), "1m0s");
}

// A prefix picks the base: 0x, 0o, 0b, or a bare leading zero for octal. So 017 is 15, and 08 is
// refused because 8 is no octal digit.
TEST(OptionValues, Integers) {
    struct Row {
        std::string_view text;
        std::optional<int64_t> want;  // empty: refused
        std::string_view error = "";
    };
    // An underscore may stand between digits or right after a base prefix, but not doubled,
    // leading or trailing.
    const Row rows[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"+7", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0o17", 15},
        {"017", 15},
        {"0b101", 5},
        {"1_000", 1000},
        {"0x_1F", 31},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"", std::nullopt, "parse error"},
        {"-", std::nullopt, "parse error"},
        {"x", std::nullopt, "parse error"},
        {"08", std::nullopt, "parse error"},
        {"0x", std::nullopt, "parse error"},
        {"1__0", std::nullopt, "parse error"},
        {"_1", std::nullopt, "parse error"},
        {"1_", std::nullopt, "parse error"},
        {" 1", std::nullopt, "parse error"},
        {"9223372036854775808", std::nullopt, "value out of range"},
        {"-9223372036854775809", std::nullopt, "value out of range"},
    };
    for (const Row& row : rows) {
        const auto got = ParseInt(row.text);
        if (row.want) {
            ASSERT_TRUE(got.has_value()) << row.text << ": " << got.error();
            EXPECT_EQ(*got, *row.want) << row.text;
        } else {
            ASSERT_FALSE(got.has_value()) << row.text << " gave " << *got;
            EXPECT_EQ(got.error(), row.error) << row.text;
        }
    }
    EXPECT_EQ(ParseUint("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(ParseUint("18446744073709551616").error(), "value out of range");
    EXPECT_EQ(ParseUint("-1").error(), "parse error");
    EXPECT_EQ(ParseUint("+1").error(), "parse error");
}

TEST(OptionValues, Booleans) {
    for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(yes), true) << yes;
    for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(no), false) << no;
    for (std::string_view bad : {"", "yes", "tRUE", "2", " true"}) {
        EXPECT_EQ(ParseBool(bad).error(), "parse error") << bad;
    }
}

// Each row pairs arguments with a predicate over the parsed Options, so it states only the fields
// it is about.
TEST(OptionParser, ReadsEveryForm) {
    using Args = std::vector<std::string_view>;
    struct Row {
        std::string name;
        Args args;
        std::function<bool(const Options&)> holds;
    };
    // An option that needs a value takes the next argument whatever it looks like, so -test.run
    // swallows -test.v and Verbose stays off. A boolean takes a value only after an equals sign.
    // In the row that stops at case, -test.count=9 is not read and Count keeps its default of 1.
    const std::vector<Row> rows = {
        {"defaults", {},
         [](const Options& o) {
             // Parallel is 6 because the loop below passes 6 to ParseOptions as the default.
             return o.Run.empty() && o.Bench.empty() && !o.Verbose && o.Count == 1 && o.Timeout == 0 &&
                    o.Benchtime == DurationOrCount{.Duration = sec, .Count = 0} && o.Parallel == 6 &&
                    o.Shuffle == "off";
         }},
        {"equals", {"-test.run=A=B"}, [](const Options& o) { return o.Run == "A=B"; }},
        {"next argument", {"-test.run", "-test.v"}, [](const Options& o) { return o.Run == "-test.v" && !o.Verbose; }},
        {"two minus signs", {"--test.count", "3"}, [](const Options& o) { return o.Count == 3; }},
        {"empty value", {"-test.run="}, [](const Options& o) { return o.Run.empty(); }},
        {"boolean alone", {"-test.v"}, [](const Options& o) { return o.Verbose; }},
        {"boolean false", {"-test.v", "-test.v=false"}, [](const Options& o) { return !o.Verbose; }},
        {"boolean leaves next argument", {"-test.benchmem", "-test.failfast"},
         [](const Options& o) { return o.Benchmem && o.Failfast; }},
        {"last one wins", {"-test.count=2", "-test.count=5"}, [](const Options& o) { return o.Count == 5; }},
        {"stops at first argument that is no option", {"-test.v", "case", "-test.count=9"},
         [](const Options& o) { return o.Verbose && o.Count == 1; }},
        {"single minus is no option", {"-", "-test.v"}, [](const Options& o) { return !o.Verbose; }},
        {"double minus ends options", {"--", "-test.v"}, [](const Options& o) { return !o.Verbose; }},
        {"durations", {"-test.timeout=1h2m3.5s", "-test.benchtime=100x"},
         [](const Options& o) {
             return o.Timeout == hour + 2 * minute + 3500 * ms &&
                    o.Benchtime == DurationOrCount{.Duration = 0, .Count = 100};
         }},
        {"ignored options are still read", {"-test.cpuprofile", "cpu.out", "-test.short", "-test.v"},
         [](const Options& o) { return o.Cpuprofile == "cpu.out" && o.Short && o.Verbose; }},
    };
    for (const Row& row : rows) {
        const auto got = ParseOptions(row.args, 6);
        ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error().Message;
        EXPECT_TRUE(row.holds(*got)) << row.name;
    }
}

// A request for help also comes back as an error, but with an empty message and status 0; mistakes
// carry a message and status 2.
TEST(OptionParser, RefusesWithMessage) {
    using Args = std::vector<std::string_view>;
    struct Row {
        Args args;
        std::string_view message;
        int status;
    };
    // Refused values are quoted, so byte 1 appears as \x01. A bad -test.timeout says only parse
    // error, while -test.benchtime and -test.fuzztime pass on the reasons of ParseDurationOrCount.
    // In the last row the first mistake wins, and the missing value of -test.run is not reported.
    const Row rows[] = {
        {{"-h"}, "", 0},
        {{"-help"}, "", 0},
        {{"--help"}, "", 0},
        {{"-h=1"}, "", 0},
        {{"-test.h"}, "flag provided but not defined: -test.h", 2},
        {{"-test.bogus=1"}, "flag provided but not defined: -test.bogus", 2},
        {{"-v"}, "flag provided but not defined: -v", 2},
        {{"-test.run"}, "flag needs an argument: -test.run", 2},
        {{"-test.count=x"}, "invalid value \"x\" for flag -test.count: parse error", 2},
        {{"-test.count", "x"}, "invalid value \"x\" for flag -test.count: parse error", 2},
        {{"-test.v=x"}, "invalid boolean value \"x\" for -test.v: parse error", 2},
        {{"-test.v="}, "invalid boolean value \"\" for -test.v: parse error", 2},
        {{"-test.timeout=1"}, "invalid value \"1\" for flag -test.timeout: parse error", 2},
        {{"-test.benchtime=-1s"}, "invalid value \"-1s\" for flag -test.benchtime: invalid duration", 2},
        {{"-test.fuzztime=0x"}, "invalid value \"0x\" for flag -test.fuzztime: invalid count", 2},
        {{"-test.parallel=1e3"}, "invalid value \"1e3\" for flag -test.parallel: parse error", 2},
        {{"-test.run=a\tb", "-test.count=\x01"}, "invalid value \"\\x01\" for flag -test.count: parse error", 2},
        {{"-=x"}, "bad flag syntax: -=x", 2},
        {{"---v"}, "bad flag syntax: ---v", 2},
        {{"-test.v", "-test.bogus", "-test.run"}, "flag provided but not defined: -test.bogus", 2},
    };
    for (const Row& row : rows) {
        const auto got = ParseOptions(row.args, 6);
        ASSERT_FALSE(got.has_value()) << row.message;
        EXPECT_EQ(got.error().Message, row.message);
        EXPECT_EQ(got.error().Status, row.status) << row.message;
    }
}

TEST(OptionParser, UsageListsEveryOptionInNameOrder) {
    const std::string usage = Usage("./x.test", 7);
    EXPECT_TRUE(usage.starts_with("Usage of ./x.test:\n  -test.bench regexp\n    \trun only benchmarks matching regexp\n"));
    EXPECT_NE(usage.find("\n  -test.parallel n\n    \trun at most n tests in parallel (default 7)\n"), std::string::npos);
    EXPECT_NE(usage.find("(default \"off\")\n"), std::string::npos);
    EXPECT_NE(usage.find("(default 1m0s)\n"), std::string::npos);
    EXPECT_EQ(usage.find("(default 0s)"), std::string::npos);
    EXPECT_EQ(usage.find("(default false)"), std::string::npos);
    EXPECT_TRUE(Usage("", 7).starts_with("Usage:\n  -test.bench regexp\n"));

    // Every listed option parses, and the names come in order.
    std::string previous;
    std::size_t listed = 0;
    // An entry begins with a line feed, two blanks and a minus. Description lines begin with four
    // blanks and a tab, so the search passes over them.
    for (std::size_t at = usage.find("\n  -"); at != std::string::npos; at = usage.find("\n  -", at + 1)) {
        // The name starts four characters past the match. For test.bench the end lies 14 past it,
        // which leaves ten characters.
        const std::size_t end = usage.find_first_of(" \n", at + 4);
        const std::string name = usage.substr(at + 4, end - at - 4);
        // Strictly less, so a repeated name fails as well as a misplaced one. The first name
        // passes because previous starts empty.
        EXPECT_LT(previous, name);
        previous = name;
        // A blank after the name means the option takes a value, so one is supplied; without it
        // the parse would end in a missing argument.
        const std::string arg = "-" + name + (usage[end] == ' ' ? "=1x" : "");
        const std::vector<std::string_view> args{arg};
        const auto parsed = ParseOptions(args, 7);
        // A refused value is fine here, since 1x suits a benchmark goal but not an integer. Only
        // an unknown name fails the test.
        if (!parsed) {
            EXPECT_EQ(parsed.error().Message.find("not defined"), std::string::npos) << name;
        }
        ++listed;
    }
    // If a new layout made the search find nothing, the loop would pass without checking a single
    // option.
    EXPECT_GT(listed, 0u);
}

// The pattern is split at slashes and only its first element is held against the name, anywhere in
// it unless anchored. Two/Sub therefore matches TestTwoRelations and Sub/Two does not. A slash
// inside brackets does not split.
TEST(Patterns, MatchAnywhereByFirstElement) {
    struct Row {
        std::string_view pattern;
        std::string_view name;
        bool want;
    };
    const Row rows[] = {
        {"", "TestAnything", true},
        {".", "TestAnything", true},
        {"Modifier", "TestModifierCountEntity", true},
        {"^TestEmpty$", "TestEmptyQueryConversion", false},
        {"^Test", "TestEmptyQueryConversion", true},
        {"^$", "TestEmptyQueryConversion", false},
        {"TestEmpty|TestEntityOne", "TestEntityOneAttributeQuery", true},
        {"TestEmpty|TestEntityOne", "TestTwoRelations", false},
        {"Two/Sub", "TestTwoRelations", true},
        {"Sub/Two", "TestTwoRelations", false},
        {"(Two|One)/x", "TestTwoRelations", true},
        {"[/]", "Test/Slash", true},
        {"a b", "Test_a_b", true},  // blanks in patterns match underscores
        {"(?i)twor", "TestTwoRelations", true},
        {"|Nothing", "TestTwoRelations", true},  // the empty alternative matches all
    };
    for (const Row& row : rows) {
        const auto matcher = Matcher::New(row.pattern, "-test.run");
        ASSERT_TRUE(matcher.has_value()) << row.pattern << ": " << matcher.error();
        EXPECT_EQ(matcher->Matches(row.name), row.want) << row.pattern << " on " << row.name;
    }
}

// Elements and alternatives are counted from zero. A bad second element is refused too, although
// Matches goes by the first alone.
TEST(Patterns, RefusedWithElementAndReason) {
    struct Row {
        std::string_view pattern;
        std::string_view want;
    };
    // Blanks are rewritten before the pattern is compiled, so the tab in the last row is reported
    // as an underscore.
    const Row rows[] = {
        {"(", "invalid regexp for element 0 of -test.run (\"(\"): error parsing regexp: missing closing ): `(`"},
        {"a/(", "invalid regexp for element 1 of -test.run (\"(\"): error parsing regexp: missing closing ): `(`"},
        {"x|[a", "invalid regexp for alternation 1 of element 0 of -test.run (\"[a\"): "
                 "error parsing regexp: missing closing ]: `[a`"},
        {"*", "invalid regexp for element 0 of -test.run (\"*\"): "
              "error parsing regexp: missing argument to repetition operator: `*`"},
        {"\\", "invalid regexp for element 0 of -test.run (\"\\\\\"): "
               "error parsing regexp: trailing backslash at end of expression: ``"},
        {"a\tb(", "invalid regexp for element 0 of -test.run (\"a_b(\"): "
                  "error parsing regexp: missing closing ): `a_b(`"},
    };
    for (const Row& row : rows) {
        const auto matcher = Matcher::New(row.pattern, "-test.run");
        ASSERT_FALSE(matcher.has_value()) << row.pattern;
        EXPECT_EQ(matcher.error(), row.want) << row.pattern;
    }
}

// Tab and line feed get short escapes, other control bytes \x and two digits, and printable
// characters such as the micro sign stay whole.
TEST(Quoting, EscapesWhatIsNotPrintable) {
    EXPECT_EQ(Quote("("), "\"(\"");
    EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(Quote("\t\n\x01\x7f"), "\"\\t\\n\\x01\\x7f\"");
    EXPECT_EQ(Quote("\u00b5s"), "\"\u00b5s\"");
    // Neither byte forms a character: ff does not occur in UTF-8, and c2 opens a two-byte sequence
    // that is cut off here.
    EXPECT_EQ(Quote("\xff\xc2"), "\"\\xff\\xc2\"");
    EXPECT_EQ(Quote("\xed\xa0\x80"), "\"\\xed\\xa0\\x80\"");  // a surrogate is no character
}

// The estimate is goal * prevIters / prevns plus a fifth, held between last + 1 and 100 * last and
// never above 1e9. In the first row 1e9 * 10,000 / 1e8 is 100,000, and a fifth more is 120,000.
TEST(Benchmarks, NextNGrowsTowardTheGoal) {
    struct Row {
        const char* why;
        int64_t goal, prevIters, prevns, last, want;
    };
    // In the third row the estimate is 500, or 600 with its fifth, so last + 1 wins. In the last
    // row 3.6e14 * 5e8 is 1.8e23, far past what int64_t holds.
    const Row rows[] = {
        {"estimate plus a fifth", sec, 10'000, 100'000'000, 10'000, 120'000},
        {"at most a hundredfold", sec, 1, 10, 1, 100},
        {"at least one more", sec, 1000, 2 * sec, 1000, 1001},
        {"zero time counts as one nanosecond", sec, 1, 0, 1, 100},
        {"never above 1e9", sec, 100'000'000, 1, 100'000'000, 1'000'000'000},
        {"no overflow for long goals", 100 * hour, 500'000'000, 1000, 500'000'000, 1'000'000'000},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PredictN(row.goal, row.prevIters, row.prevns, row.last), row.want) << row.why;
    }
}

// Nonzero values that round to less than 1000 show four significant digits, larger ones no
// decimals. The whole part fills ten columns, so the decimal points line up.
TEST(Benchmarks, ResultLinePrecisionBySize) {
    struct Row {
        double value;
        std::string_view want;
    };
    // The close pairs sit at rounding edges: 999.95 becomes 1000 without decimals, while 999.94
    // keeps one.
    const Row rows[] = {
        {0, "         0 ns/op"},
        {11927, "     11927 ns/op"},
        {999.95, "      1000 ns/op"},
        {999.94, "       999.9 ns/op"},
        {624.6, "       624.6 ns/op"},
        {99.995, "       100.0 ns/op"},
        {99.99, "        99.99 ns/op"},
        {9.9995, "        10.00 ns/op"},
        {9.999, "         9.999 ns/op"},
        {0.99995, "         1.000 ns/op"},
        {0.5, "         0.5000 ns/op"},
        {0.05, "         0.05000 ns/op"},
        {0.005, "         0.005000 ns/op"},
        {0.0005, "         0.0005000 ns/op"},
    };
    for (const Row& row : rows) EXPECT_EQ(PrettyPrint(row.value, "ns/op"), row.want) << row.value;

    EXPECT_EQ(FormatResult({.N = 100, .Nanoseconds = 62460, .Allocations = 0, .Bytes = 0}),
              "     100\t       624.6 ns/op");
    // A time of zero leaves the column out instead of printing 0 ns/op.
    EXPECT_EQ(FormatResult({.N = 100, .Nanoseconds = 0, .Allocations = 0, .Bytes = 0}), "     100");
    // The averages are cut to whole numbers: 38,450 / 100 gives 384 and 510 / 100 gives 5.
    EXPECT_EQ(FormatMemory({.N = 100, .Nanoseconds = 1, .Allocations = 510, .Bytes = 38'450}),
              "     384 B/op\t       5 allocs/op");
    // With no iterations the figures are zero, not a division by zero.
    EXPECT_EQ(FormatMemory({.N = 0, .Nanoseconds = 0, .Allocations = 3, .Bytes = 3}), "       0 B/op\t       0 allocs/op");
    EXPECT_EQ(BenchmarkName("BenchmarkX", 1), "BenchmarkX");
    EXPECT_EQ(BenchmarkName("BenchmarkX", 15), "BenchmarkX-15");
}

// An empty list falls back to the machine count in the second argument. Items are trimmed and
// empty ones skipped, so a lone comma falls back too. On refusal the error is just the offending
// item.
TEST(Benchmarks, CpuListOrMachineCount) {
    EXPECT_EQ(ParseCpuList("", 15), (std::vector<int>{15}));
    EXPECT_EQ(ParseCpuList("1,2", 15), (std::vector<int>{1, 2}));
    EXPECT_EQ(ParseCpuList(" 4 ,, 1 ", 15), (std::vector<int>{4, 1}));
    EXPECT_EQ(ParseCpuList(",", 3), (std::vector<int>{3}));
    EXPECT_EQ(ParseCpuList("1,0", 15).error(), "0");
    EXPECT_EQ(ParseCpuList("two", 15).error(), "two");
    EXPECT_EQ(ParseCpuList("-1", 15).error(), "-1");
}

// sleep_for waits at least the time asked, so the checks set lower bounds only; an upper bound
// could fail on a busy machine.
TEST(Benchmarks, TimerStandsStillWhenStopped) {
    testkit::B b("BenchmarkTimer");
    EXPECT_EQ(b.Elapsed(), 0);
    b.StartTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    b.StopTimer();
    const int64_t timed = b.Elapsed();
    EXPECT_GE(timed, ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(b.Elapsed(), timed);
    b.StartTimer();  // a second stretch adds to the first
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    b.StopTimer();
    EXPECT_GE(b.Elapsed(), timed + ms);
    b.ResetTimer();
    EXPECT_EQ(b.Elapsed(), 0);
}

// File and line stand before the first line of a report, and later lines are indented by eight
// blanks. One final line feed in the text is not doubled, so text with and without it prints
// alike.
TEST(Reports, DecoratedWithFileAndLine) {
    struct Row {
        std::string_view text;
        std::string_view want;  // after "    runner_parts_test.cpp:LINE: "
    };
    const Row rows[] = {
        {"plain", "plain\n"},
        {"final feed dropped\n", "final feed dropped\n"},
        {"two\nlines", "two\n        lines\n"},
        {"\n\tError Trace:", "\n        \tError Trace:\n"},
        {"", "\n"},
        {"keeps one empty line\n\n", "keeps one empty line\n        \n"},
    };
    for (const Row& row : rows) {
        // Each row needs a fresh T, since Output gathers what was reported so far.
        testkit::T t("TestDecoration");
        // The expected line is the one right after this, so the Log call must stay directly below
        // with nothing in between.
        const int line = __LINE__ + 1;
        t.Log(row.text);
        EXPECT_EQ(t.Output(), "    runner_parts_test.cpp:" + std::to_string(line) + ": " + std::string(row.want))
            << row.text;
        EXPECT_FALSE(t.Failed());
    }

    testkit::T t("TestTwoErrors");
    t.Error("one");
    t.Error("two");
    EXPECT_TRUE(t.Failed());
    EXPECT_EQ(t.Name(), "TestTwoErrors");
    EXPECT_EQ(std::count(t.Output().begin(), t.Output().end(), '\n'), 2);
}

}  // namespace
