// Fuzz target: the runner's option parser on argument lists built from the
// fuzzer's bytes (option names in every spelling, values good and bad), and
// the pieces it leans on: durations, integers and name patterns. Parsing
// only: nothing here exits or runs a case.
//
// Properties: a parse that fails gives status 2 with a message, or status 0
// with none after a request for help; parsing the same list twice gives the
// same options; a duration read back from its own formatting is the same
// duration; the patterns of an accepted list compile or fail with a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzzFail.h"
#include "testkit/duration.h"
#include "testkit/flags.h"
#include "testkit/match.h"

namespace {

namespace detail = testkit::detail;

// Builds one argument. Every choice is drawn from the fuzzer's bytes, so the same input yields the
// same argument. Once the bytes run out, each draw returns its lowest value: case 0 is taken and
// the result is an empty string.
std::string argument(FuzzedDataProvider& bytes) {
    // The empty name yields a lone "-" or "--", or "--=1" with a value attached.
    static constexpr std::string_view names[] = {
        "test.run",   "test.bench",   "test.v",     "test.count",   "test.benchtime", "test.timeout",
        "test.short", "test.benchmem", "test.list", "test.failfast", "test.parallel", "test.shuffle",
        "test.cpu",   "test.fuzztime", "h",         "help",          "test.bogus",    "",
        "test.memprofilerate", "test.paniconexit0", "test.fuzzminimizetime"};
    // The two longest numbers sit at the edge of 64 bits: 9223372036854775808 is one above the
    // largest signed value, and its negative is exactly the smallest.
    static constexpr std::string_view values[] = {
        "",     "1",      "0",      "-1",   "true", "false", "T",     "x",        "Empty|One", "(",
        "a/b",  "1s",     "1.5h",   "100x", "0x",   "0x1F",  "1_000", "0b101",    "9223372036854775808",
        "-9223372036854775808", "2h45m", "1µs", "1d", ".5s", "1e3s", "on", "off", "[a-"};
    // Both bounds are inclusive, so 2 to 5 reach the default: four draws in six build an option,
    // one gives raw bytes and one a bare value.
    switch (bytes.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: return bytes.ConsumeRandomLengthString(24);
        case 1: return std::string(values[bytes.ConsumeIntegralInRange<std::size_t>(0, std::size(values) - 1)]);
        default: {
            std::string arg = bytes.ConsumeBool() ? "-" : "--";
            arg += names[bytes.ConsumeIntegralInRange<std::size_t>(0, std::size(names) - 1)];
            if (bytes.ConsumeBool()) {
                arg += '=';
                arg += bytes.ConsumeBool()
                           ? std::string(values[bytes.ConsumeIntegralInRange<std::size_t>(0, std::size(values) - 1)])
                           : bytes.ConsumeRandomLengthString(12);
            }
            return arg;
        }
    }
}

// Compares field by field; a field left out here could differ between two parses without being
// reported.
bool sameOptions(const detail::Options& a, const detail::Options& b) {
    return a.Run == b.Run && a.Bench == b.Bench && a.Benchtime == b.Benchtime && a.Count == b.Count &&
           a.Timeout == b.Timeout && a.Verbose == b.Verbose && a.Short == b.Short && a.List == b.List &&
           a.Benchmem == b.Benchmem && a.Failfast == b.Failfast && a.Parallel == b.Parallel &&
           a.Shuffle == b.Shuffle && a.Cpu == b.Cpu && a.Fuzztime == b.Fuzztime;
}

// Input serves only the report; the check itself depends on the number alone.
void durationRoundTrip(std::int64_t nanoseconds, std::string_view input) {
    const std::string text = detail::FormatDuration(nanoseconds);
    const auto back = detail::ParseDuration(text);
    if (!back || *back != nanoseconds)
        fuzzkit::Fail("a formatted duration does not read back: " + std::to_string(nanoseconds) + " -> " + text, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FuzzedDataProvider bytes(data, size);
    // The order of the draws is part of the input format: adding or moving one changes what saved
    // inputs decode to.
    const int processors = bytes.ConsumeIntegralInRange<int>(1, 64);
    std::vector<std::string> storage;
    const std::size_t count = bytes.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t i = 0; i < count; ++i) storage.push_back(argument(bytes));
    // The views point into storage, so they are taken only after the last push_back: growth moves
    // the strings, and a short one keeps its characters inside the object.
    const std::vector<std::string_view> args(storage.begin(), storage.end());

    const auto parsed = detail::ParseOptions(args, processors);
    const auto again = detail::ParseOptions(args, processors);
    // Fail never returns, so below this line both parses succeeded or both failed, which makes
    // again.error() and *again valid to read.
    if (parsed.has_value() != again.has_value()) fuzzkit::Fail("parsing the same list twice disagrees", input);
    if (!parsed) {
        const detail::ParseFailure& failure = parsed.error();
        if (failure.Status != 0 && failure.Status != 2) fuzzkit::Fail("a parse failure with a status other than 0 or 2", input);
        // Status 0 with a message compares true with false and is reported, as is status 2 with an
        // empty one; status 2 with a message passes.
        if ((failure.Status == 0) != failure.Message.empty())
            fuzzkit::Fail("a message after help, or a failure without a message: " + failure.Message, input);
        if (failure.Message != again.error().Message) fuzzkit::Fail("two parses give other messages", input);
    } else {
        if (!sameOptions(*parsed, *again)) fuzzkit::Fail("parsing the same list twice gives other options", input);
        for (const std::string* pattern : {&parsed->Run, &parsed->Bench}) {
            const auto matcher = detail::Matcher::New(*pattern, "-test.run");
            // The match results are dropped: these calls can reveal only a crash or a sanitizer
            // report.
            if (matcher) {
                (void)matcher->Matches("TestEmptyQueryConversion");
                (void)matcher->Matches("");
            } else if (matcher.error().empty()) {
                fuzzkit::Fail("a pattern refused without a message", input);
            }
        }
    }

    // Runs even when the list was refused. The last three calls check no result; the flag of the
    // final one follows the argument's length, true when even, which costs no further draw.
    for (const std::string_view arg : args) {
        // Cuts at the first '=': "-h=a=b" gives "a=b", "-h=" gives an empty value, and an argument
        // without '=' is used whole.
        const std::string_view value = arg.substr(arg.find('=') == std::string_view::npos ? 0 : arg.find('=') + 1);
        if (const auto duration = detail::ParseDuration(value)) durationRoundTrip(*duration, input);
        if (const auto integer = detail::ParseInt(value)) {
            // Compares values, not spellings: if "0x1F" is read as 31, then "31" must give 31 too.
            const auto decimal = detail::ParseInt(std::to_string(*integer));
            if (!decimal || *decimal != *integer) fuzzkit::Fail("an integer does not read back from decimal", input);
        }
        (void)detail::ParseUint(value);
        (void)detail::ParseBool(value);
        (void)detail::ParseDurationOrCount(value, arg.size() % 2 == 0);
    }
    // Covers durations no argument spelled. With no bytes left the draw gives the smallest 64-bit
    // value, whose magnitude does not fit the signed type.
    durationRoundTrip(bytes.ConsumeIntegral<std::int64_t>(), input);
    // libFuzzer expects 0 from a normal run; faults are reported by aborting instead.
    return 0;
}
