/*
 * Turns command-line arguments into an Options value and prints the matching usage list, both
 * driven by one constant table whose entries point at members of Options. ParseOptions starts from
 * DefaultOptions, splits each argument into name and value, looks the name up, and hands the text
 * to setValue, where the type of the target member selects the parser. Usage walks the same table
 * and asks defaultText, built on the same kind of visitor, for each default. Errors travel upwards
 * as short reasons, and ParseOptions wraps them in the full message with the option's name and an
 * exit status.
 */
#include "testkit/flags.h"

#include <array>
#include <variant>

#include <fmt/format.h>

#include "testkit/quote.h"

namespace testkit::detail {

namespace {

// Where an option's value goes; the member's type decides how it is read.
using Field = std::variant<bool Options::*, std::string Options::*, int64_t Options::*, uint64_t Options::*,
                           DurationOrCount Options::*>;

// The kinds of value beyond the member's type: a plain duration, and a
// duration-or-count that accepts zero.
enum class Reading { Plain, Duration, ZeroAllowed };

// One row of the table. Target is a pointer to member, so a row names a place in whatever Options
// object is passed in and the table itself can stay constant. A member of a new type needs a new
// alternative in Field and an overload in both visitors below, or std::visit does not compile.
struct Option {
    // Written with its "test." prefix but without the minus signs, which ParseOptions strips
    // before the lookup.
    std::string_view Name;
    std::string_view Arg;  // the value's name in the usage list; empty for booleans
    std::string_view Help;
    Field Target;
    // Looked at only for int64_t and DurationOrCount targets; for the other member types it has no
    // effect.
    Reading How = Reading::Plain;
};

// Every option, in name order, as the usage list shows them.
constexpr std::array optionList{
    Option{"test.bench", "regexp", "run only benchmarks matching regexp", &Options::Bench},
    Option{"test.benchmem", "", "print memory allocations for benchmarks", &Options::Benchmem},
    Option{"test.benchtime", "d", "run each benchmark for duration d", &Options::Benchtime},
    Option{"test.blockprofile", "file", "write a goroutine blocking profile to file", &Options::Blockprofile},
    Option{"test.blockprofilerate", "rate", "set blocking profile rate (see runtime.SetBlockProfileRate)",
           &Options::Blockprofilerate},
    Option{"test.count", "n", "run tests and benchmarks n times", &Options::Count},
    Option{"test.coverprofile", "file", "write a coverage profile to file", &Options::Coverprofile},
    Option{"test.cpu", "list", "comma-separated list of cpu counts to run each test with", &Options::Cpu},
    Option{"test.cpuprofile", "file", "write a cpu profile to file", &Options::Cpuprofile},
    Option{"test.failfast", "", "do not start new tests after the first test failure", &Options::Failfast},
    Option{"test.fuzz", "regexp", "run the fuzz test matching regexp", &Options::Fuzz},
    Option{"test.fuzzcachedir", "string",
           "directory where interesting fuzzing inputs are stored (for use only by cmd/go)", &Options::Fuzzcachedir},
    Option{"test.fuzzminimizetime", "value", "time to spend minimizing a value after finding a failing input",
           &Options::Fuzzminimizetime, Reading::ZeroAllowed},
    Option{"test.fuzztime", "value", "time to spend fuzzing; default is to run indefinitely", &Options::Fuzztime},
    Option{"test.fuzzworker", "", "coordinate with the parent process to fuzz random values (for use only by cmd/go)",
           &Options::Fuzzworker},
    Option{"test.list", "regexp", "list tests, examples, and benchmarks matching regexp then exit", &Options::List},
    Option{"test.memprofile", "file", "write an allocation profile to file", &Options::Memprofile},
    Option{"test.memprofilerate", "rate", "set memory allocation profiling rate (see runtime.MemProfileRate)",
           &Options::Memprofilerate},
    Option{"test.mutexprofile", "string", "write a mutex contention profile to the named file after execution",
           &Options::Mutexprofile},
    Option{"test.mutexprofilefraction", "int", "if >= 0, calls runtime.SetMutexProfileFraction()",
           &Options::Mutexprofilefraction},
    Option{"test.outputdir", "dir", "write profiles to dir", &Options::Outputdir},
    Option{"test.paniconexit0", "", "panic on call to os.Exit(0)", &Options::Paniconexit0},
    Option{"test.parallel", "n", "run at most n tests in parallel", &Options::Parallel},
    Option{"test.run", "regexp", "run only tests and examples matching regexp", &Options::Run},
    Option{"test.short", "", "run smaller test suite to save time", &Options::Short},
    Option{"test.shuffle", "string", "randomize the execution order of tests and benchmarks", &Options::Shuffle},
    Option{"test.testlogfile", "file", "write test action log to file (for use only by cmd/go)",
           &Options::Testlogfile},
    Option{"test.timeout", "d", "panic test binary after duration d (default 0, timeout disabled)",
           &Options::Timeout, Reading::Duration},
    Option{"test.trace", "file", "write an execution trace to file", &Options::Trace},
    Option{"test.v", "", "verbose: print additional output", &Options::Verbose},
};

// Compares whole names, so "run" does not find "test.run". The result points into the constant
// table and stays valid for the whole run; null means that there is no such option, which
// ParseOptions must check before using it.
const Option* findOption(std::string_view name) {
    for (const Option& option : optionList) {
        if (option.Name == name) return &option;
    }
    return nullptr;
}

// ParseOptions relies on this to decide whether an option may consume the following argument.
bool isBool(const Option& option) { return std::holds_alternative<bool Options::*>(option.Target); }

// Letters of either case count from 10, so 'f' and 'F' both give 15 and 'z' gives 35. It does not
// know the base: the caller must compare the result with it.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 maps an ASCII capital to its small letter, and no other character ends up
    // between 'a' and 'z' this way.
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
    // Larger than any base in use here, so the caller's single test "d >= base" refuses non-digits
    // as well as digits too big for the base.
    return 99;
}

// Underscores stand only between digits, or between a base prefix and a digit.
bool underscoreOK(std::string_view s) {
    char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' anything else
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0') {
        const char p = static_cast<char>(s[1] | 0x20);
        if (p == 'b' || p == 'o' || p == 'x') {
            i = 2;
            // The prefix counts as a digit, which lets an underscore follow it directly: "0x_ff"
            // passes while "_ff" does not.
            saw = '0';
            hex = p == 'x';
        }
    }
    for (; i < s.size(); ++i) {
        const char lower = static_cast<char>(s[i] | 0x20);
        // The letters a to f are digits only after "0x"; elsewhere they fall through to "anything
        // else", next to which no underscore may stand.
        if ((s[i] >= '0' && s[i] <= '9') || (hex && lower >= 'a' && lower <= 'f')) {
            saw = '0';
            continue;
        }
        if (s[i] == '_') {
            // Refuses a leading underscore, where saw is still '^', and a doubled one, where it is
            // '_': "_1" and "1__2" both fail here.
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    // An underscore at the very end has no digit after it, as in "1_".
    return saw != '_';
}

constexpr std::string_view parseError = "parse error";
constexpr std::string_view rangeError = "value out of range";

// An unsigned number in base 0 up to max; errors are parseError or rangeError.
std::expected<uint64_t, std::string> parseUnsigned(std::string_view s, uint64_t max) {
    if (s.empty()) return std::unexpected(std::string(parseError));
    // Kept whole because s loses its prefix below, and underscoreOK has to see that prefix to
    // accept "0x_1".
    const std::string_view original = s;
    uint64_t base = 10;
    if (s[0] == '0') {
        // A prefix counts only with at least one character after it. A bare "0x" therefore takes
        // the octal branch, where 'x' is no digit and gives a parse error.
        const char p = s.size() >= 3 ? static_cast<char>(s[1] | 0x20) : '\0';
        if (p == 'b') {
            base = 2;
            s.remove_prefix(2);
        } else if (p == 'o') {
            base = 8;
            s.remove_prefix(2);
        } else if (p == 'x') {
            base = 16;
            s.remove_prefix(2);
        } else {
            // A leading zero alone means octal: "010" is 8 and "08" is a parse error. For "0"
            // nothing is left after the zero is removed, the loop does not run, and n stays 0.
            base = 8;
            s.remove_prefix(1);
        }
    }
    bool underscores = false;
    uint64_t n = 0;
    for (const char c : s) {
        if (c == '_') {
            // Only noted here; whether underscores stand in allowed places is checked once after
            // the loop, so a bad digit or an overflow is reported first.
            underscores = true;
            continue;
        }
        const auto d = static_cast<uint64_t>(digitValue(c));
        if (d >= base) return std::unexpected(std::string(parseError));
        // Tests before multiplying, since n * base + d could wrap around unnoticed. With max
        // 18446744073709551615 and n 1844674407370955161 in base 10, the digit 5 still fits, while
        // for 6 the quotient drops to 1844674407370955160 and the number is refused.
        if (n > (max - d) / base) return std::unexpected(std::string(rangeError));
        n = n * base + d;
    }
    if (underscores && !underscoreOK(original)) return std::unexpected(std::string(parseError));
    return n;
}

// Sets the option from its text; the error is the reason for the message.
std::expected<void, std::string> setValue(const Option& option, Options& options, std::string_view text) {
    // std::visit calls the overload that matches the member pointer held in Target. Each overload
    // assigns only after its parser has succeeded, so a failed value leaves the option as it was.
    struct Visitor {
        const Option& option;
        Options& options;
        std::string_view text;

        std::expected<void, std::string> operator()(bool Options::*field) const {
            auto v = ParseBool(text);
            if (!v) return std::unexpected(v.error());
            options.*field = *v;
            return {};
        }
        std::expected<void, std::string> operator()(std::string Options::*field) const {
            options.*field = std::string(text);
            return {};
        }
        std::expected<void, std::string> operator()(int64_t Options::*field) const {
            if (option.How == Reading::Duration) {
                auto d = ParseDuration(text);
                // ParseDuration's own error already names the input, and ParseOptions quotes the
                // value again in its message, so only the short reason is passed on.
                if (!d) return std::unexpected(std::string(parseError));
                options.*field = *d;
                return {};
            }
            auto v = ParseInt(text);
            if (!v) return std::unexpected(v.error());
            options.*field = *v;
            return {};
        }
        std::expected<void, std::string> operator()(uint64_t Options::*field) const {
            auto v = ParseUint(text);
            if (!v) return std::unexpected(v.error());
            options.*field = *v;
            return {};
        }
        std::expected<void, std::string> operator()(DurationOrCount Options::*field) const {
            // Without ZeroAllowed a zero is refused, so "0s" can be given for
            // test.fuzzminimizetime but not for test.benchtime or test.fuzztime.
            auto v = ParseDurationOrCount(text, option.How == Reading::ZeroAllowed);
            if (!v) return std::unexpected(v.error());
            options.*field = *v;
            return {};
        }
    };
    return std::visit(Visitor{option, options, text}, option.Target);
}

// The option's default as the usage list shows it, or empty for a zero value.
std::string defaultText(const Option& option, const Options& defaults) {
    // Mirrors the visitor in setValue for output. An empty result tells Usage to leave out the
    // "(default ...)" part.
    struct Visitor {
        const Option& option;
        const Options& defaults;

        std::string operator()(bool Options::*field) const { return defaults.*field ? "true" : ""; }
        std::string operator()(std::string Options::*field) const {
            // Quoted as a literal, so the default of test.shuffle is shown as "off" with its
            // quotes.
            return (defaults.*field).empty() ? "" : Quote(defaults.*field);
        }
        std::string operator()(int64_t Options::*field) const {
            const int64_t v = defaults.*field;
            if (v == 0) return "";
            return option.How == Reading::Duration ? FormatDuration(v) : std::to_string(v);
        }
        std::string operator()(uint64_t Options::*field) const {
            return defaults.*field == 0 ? "" : std::to_string(defaults.*field);
        }
        std::string operator()(DurationOrCount Options::*field) const {
            const DurationOrCount& v = defaults.*field;
            return v == DurationOrCount{} ? "" : FormatDurationOrCount(v);
        }
    };
    return std::visit(Visitor{option, defaults}, option.Target);
}

// Every failure other than a request for help goes through here and so carries status 2.
ParseFailure failure(std::string message) { return ParseFailure{std::move(message), 2}; }

}  // namespace

Options DefaultOptions(int processors) {
    Options options;
    // The one default that depends on the machine; the others are the member initialisers of
    // Options.
    options.Parallel = processors;
    return options;
}

// Strips one sign, reads the rest as an unsigned magnitude, then applies the signed limits. A
// second sign, as in "--5", or a sign with nothing after it is a parse error from parseUnsigned.
std::expected<int64_t, std::string> ParseInt(std::string_view text) {
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // The limits differ by one: 2^63 itself is out of range when positive but is the magnitude of
    // the smallest int64_t, so the test for negatives uses > instead of >=.
    constexpr uint64_t cutoff = uint64_t{1} << 63;
    auto magnitude = parseUnsigned(s, ~uint64_t{0});
    if (!magnitude) return std::unexpected(magnitude.error());
    if (!negative && *magnitude >= cutoff) return std::unexpected(std::string(rangeError));
    if (negative && *magnitude > cutoff) return std::unexpected(std::string(rangeError));
    // Negates while still unsigned, where wrapping is well defined. For the magnitude 2^63 the
    // subtraction gives 2^63 again, which converts to the smallest int64_t; negating after a
    // conversion would overflow.
    return negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

// Takes no sign: '+' and '-' are not digits, so "+5" is a parse error here although ParseInt
// accepts it.
std::expected<uint64_t, std::string> ParseUint(std::string_view text) { return parseUnsigned(text, ~uint64_t{0}); }

// Matches exact spellings only; "tRUE", "yes" and an empty text are parse errors.
std::expected<bool, std::string> ParseBool(std::string_view text) {
    if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") return true;
    if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
        return false;
    }
    return std::unexpected(std::string(parseError));
}

std::expected<Options, ParseFailure> ParseOptions(std::span<const std::string_view> args, int processors) {
    Options options = DefaultOptions(processors);
    // There is no step in the loop header because an option uses up one or two arguments; next is
    // advanced where each is taken. Options are applied in order, so a repeated option keeps its
    // last value.
    for (std::size_t next = 0; next < args.size();) {
        const std::string_view arg = args[next];
        if (arg.size() < 2 || arg[0] != '-') break;  // the first argument that is no option
        std::size_t minuses = 1;
        if (arg[1] == '-') {
            minuses = 2;
            if (arg.size() == 2) break;  // "--" ends the options
        }
        std::string_view name = arg.substr(minuses);
        // Catches a third minus sign, as in "---x", and a missing name, as in "-=x".
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return std::unexpected(failure(fmt::format("bad flag syntax: {}", arg)));
        }
        ++next;

        bool hasValue = false;
        std::string_view value;
        // Splits at the first equals sign only, so "-test.run=a=b" gives the value "a=b". With
        // "-test.run=" the value is empty but present, and the next argument is left alone.
        if (const std::size_t equals = name.find('=', 1); equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }

        const Option* option = findOption(name);
        if (option == nullptr) {
            // Asked only after the lookup fails, so a table entry with one of these names would
            // win. The empty message and status 0 set a request for help apart from an error.
            if (name == "help" || name == "h") return std::unexpected(ParseFailure{"", 0});
            return std::unexpected(failure(fmt::format("flag provided but not defined: -{}", name)));
        }

        if (isBool(*option)) {
            // A boolean never takes the next argument: "-test.v false" leaves "false" unread.
            if (!hasValue) value = "true";
            if (auto set = setValue(*option, options, value); !set) {
                return std::unexpected(
                    failure(fmt::format("invalid boolean value {} for -{}: {}", Quote(value), name, set.error())));
            }
            continue;
        }
        // The next argument is taken whatever it looks like: in "-test.run -test.v" the text
        // "-test.v" becomes the value of test.run and is not read as an option.
        if (!hasValue && next < args.size()) {
            value = args[next++];
            hasValue = true;
        }
        if (!hasValue) return std::unexpected(failure(fmt::format("flag needs an argument: -{}", name)));
        if (auto set = setValue(*option, options, value); !set) {
            return std::unexpected(
                failure(fmt::format("invalid value {} for flag -{}: {}", Quote(value), name, set.error())));
        }
    }
    return options;
}

std::string Usage(std::string_view program, int processors) {
    // Uses the same defaults as ParseOptions, so the values shown are those that apply when an
    // option is not given.
    const Options defaults = DefaultOptions(processors);
    std::string out = program.empty() ? std::string("Usage:\n") : fmt::format("Usage of {}:\n", program);
    for (const Option& option : optionList) {
        out += fmt::format("  -{}", option.Name);
        if (!option.Arg.empty()) out += fmt::format(" {}", option.Arg);
        out += fmt::format("\n    \t{}", option.Help);
        if (const std::string shown = defaultText(option, defaults); !shown.empty()) {
            out += fmt::format(" (default {})", shown);
        }
        out += '\n';
    }
    return out;
}

}  // namespace testkit::detail
