// The runner's command-line options: one table that both parses the command
// line and prints the usage list, so the two never drift apart.
//
//   auto parsed = testkit::detail::ParseOptions(args, 8);
//   if (!parsed) {
//       // parsed.error().Message: "flag provided but not defined: -test.bogus"
//       // parsed.error().Status: 2 (0 after -h or -help)
//   }
//
// Parsing follows the usual rules of such test programs: one or two leading
// minus signs, a value after "=" or as the next argument, booleans take no
// next argument but accept "=true" and "=false", "--" ends the options, and
// so does the first argument that is not an option. Parsing never prints or
// exits; the caller prints the message and the usage list.
//
// Internal header of the runner.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "testkit/duration.h"

namespace testkit::detail {

// Every option of a test program. Those that change nothing in the runner
// are kept only so that tools which pass them keep working.
struct Options {
    std::string Bench;
    bool Benchmem = false;
    DurationOrCount Benchtime{.Duration = 1'000'000'000, .Count = 0};
    std::string Blockprofile;
    int64_t Blockprofilerate = 1;
    uint64_t Count = 1;
    std::string Coverprofile;
    std::string Cpu;
    std::string Cpuprofile;
    bool Failfast = false;
    std::string Fuzz;
    std::string Fuzzcachedir;
    DurationOrCount Fuzzminimizetime{.Duration = 60'000'000'000, .Count = 0};
    DurationOrCount Fuzztime;
    bool Fuzzworker = false;
    std::string List;
    std::string Memprofile;
    int64_t Memprofilerate = 0;
    std::string Mutexprofile;
    int64_t Mutexprofilefraction = 1;
    std::string Outputdir;
    bool Paniconexit0 = false;
    int64_t Parallel = 1;  // the processor count, set by DefaultOptions
    std::string Run;
    bool Short = false;
    std::string Shuffle = "off";
    std::string Testlogfile;
    int64_t Timeout = 0;  // nanoseconds; 0 is no limit
    std::string Trace;
    bool Verbose = false;
};

// The options before parsing, with `processors` as the default parallelism.
[[nodiscard]] Options DefaultOptions(int processors);

// Why parsing stopped: the message to print before the usage list (empty
// after a request for help) and the exit status (0 after help, else 2).
struct ParseFailure {
    std::string Message;
    int Status = 2;
};

// Parses the arguments after the program name.
[[nodiscard]] std::expected<Options, ParseFailure> ParseOptions(std::span<const std::string_view> args,
                                                                int processors);

// "Usage of PROGRAM:\n" (or "Usage:\n" without a name) and one entry per option in name order, each
// "  -NAME ARG\n    \tUSAGE (default VALUE)\n"; the default is shown when
// it is not the zero value.
[[nodiscard]] std::string Usage(std::string_view program, int processors);

// Integer option values: base 0 (a "0x", "0o", "0b" or "0" prefix picks the
// base, underscores may separate digits after a prefix). The error is
// "parse error" or "value out of range".
[[nodiscard]] std::expected<int64_t, std::string> ParseInt(std::string_view text);
[[nodiscard]] std::expected<uint64_t, std::string> ParseUint(std::string_view text);

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
[[nodiscard]] std::expected<bool, std::string> ParseBool(std::string_view text);

}  // namespace testkit::detail
