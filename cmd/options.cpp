/*
 * Turns the argument list into an Options value or a usage error, and builds the usage and help
 * texts. One table describes the options: ParseOptions finds an entry there and writes through the
 * member pointer it holds, and HelpText lists the same entries, so a new row is both parsed and
 * listed. Parsing is one pass from left to right that stops at the first error; checks between
 * options wait until the pass is over, so the order of the options does not matter to them. The
 * usage line and the prose of the help are written by hand and do not follow the table.
 */
#include "cmd/options.h"

#include <charconv>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace cmd {
namespace {

// Exactly one of flag, number and format is set in a row. The parser relies on this: it follows
// flag without a null check once takesValue has said no.
struct OptionEntry {
    char shortName;             // '\0': long form only
    std::string_view longName;  // without the leading "--"
    std::string_view usage;
    bool Options::*flag;        // a flag sets this, or
    unsigned Options::*number;  // an option with a value, written N in its usage, sets this
    // Read by setNumber alone, as an inclusive bound; rows for flags leave it at 0.
    unsigned most = 0;          // the largest value such an option takes
    // Last and with a default, so that rows for flags and numbers can leave it out.
    DiagnosticFormat Options::*format = nullptr;  // or an option whose value is a format name, written FORMAT
};

// The names --diagnostics takes, as its usage lists them.
constexpr std::pair<std::string_view, DiagnosticFormat> formatNames[] = {
    {"default", DiagnosticFormat::Default},
    {"gnu", DiagnosticFormat::Gnu},
    {"json", DiagnosticFormat::Json},
};

// The most threads --jobs takes: far more than any machine's cores, and
// few enough that their stacks and buffers always fit.
constexpr unsigned mostJobs = 1024;
// The most bytes of record --budget grants for a byte of document: past
// that, no document the reader takes could ever reach the budget.
constexpr unsigned mostBudget = 1u << 20;

// The order of the rows is the order of the help's option list. Both lookups return the first
// match, so a name used twice would reach only the earlier row.
constexpr OptionEntry optionTable[] = {
    {'l', "lines", "read JSON Lines: one document a line, one result a line", &Options::lines, nullptr},
    {'c', "compact", "write each query on one line", &Options::compact, nullptr},
    {'b', "bind", "write the cursor request body: the query with bind parameters, and their values", &Options::bind,
     nullptr},
    {'\0', "dot", "write the query's pattern as a Graphviz graph in place of its text", &Options::dot, nullptr},
    {'j', "jobs", "convert --lines input on N threads (0: one per core; default 1)", nullptr, &Options::jobs, mostJobs},
    {'\0', "budget", "let a document's record take N bytes a document byte, plus 64 MB (default 8)", nullptr,
     &Options::budget, mostBudget},
    {'\0', "strict", "fail every document that has warnings", &Options::strict, nullptr},
    {'q', "quiet", "write no warnings", &Options::quiet, nullptr},
    {'\0', "diagnostics", "write errors and warnings as default, gnu (FILE:LINE:COLUMN) or json lines", nullptr,
     nullptr, 0, &Options::diagnostics},
    {'h', "help", "print this help and exit", &Options::help, nullptr},
    {'\0', "version", "print the version and exit", &Options::version, nullptr},
};

// Matches the whole name, so an abbreviation such as "line" for "lines" finds nothing. The pointer
// returned is into the static table and stays valid; null means unknown.
const OptionEntry* findLong(std::string_view name) {
    for (const OptionEntry& entry : optionTable)
        if (entry.longName == name) return &entry;
    return nullptr;
}

// The test against '\0' keeps long-only rows out: without it a NUL character inside an argument
// would match the first of them, --dot.
const OptionEntry* findShort(char name) {
    for (const OptionEntry& entry : optionTable)
        if (entry.shortName != '\0' && entry.shortName == name) return &entry;
    return nullptr;
}

// Sets the option's number from its value text.
std::expected<void, UsageError> setNumber(Options& options, const OptionEntry& entry, std::string_view value) {
    unsigned number = 0;
    // from_chars skips no blanks and takes no plus sign, nor a minus sign for an unsigned type, so
    // " 4", "+4" and "-1" all fail. For "12x" it succeeds but stops at the x, which the comparison
    // of end with the end of the value catches; a number too large for unsigned comes back as an
    // error.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || number > entry.most)
        return std::unexpected(UsageError{
            fmt::format("option '--{}' takes a number from 0 to {}, not '{}'", entry.longName, entry.most, value)});
    // Reached only after all checks, so a refused value leaves the option as it was.
    options.*entry.number = number;
    return {};
}

// Sets the option's format from its value text.
std::expected<void, UsageError> setFormat(Options& options, const OptionEntry& entry, std::string_view value) {
    // The comparison is exact, case included: "GNU" is refused. The error below spells the names
    // out itself, so a new format must be added there too.
    for (const auto& [name, format] : formatNames) {
        if (name != value) continue;
        options.*entry.format = format;
        return {};
    }
    return std::unexpected(
        UsageError{fmt::format("option '--{}' takes default, gnu or json, not '{}'", entry.longName, value)});
}

// Decides which way the parser goes: true fetches a value, false sets the entry's flag.
bool takesValue(const OptionEntry& entry) { return entry.number != nullptr || entry.format != nullptr; }

}  // namespace

// Repeating an option is no error: a flag stays set, and the last value given wins. FILE names may
// stand between options and keep their order.
std::expected<Options, UsageError> ParseOptions(std::span<const std::string_view> args) {
    Options options;
    // Drops whatever the default holds, so that the list has only names from the arguments; the
    // "-" for standard input is put in after the loop if none came.
    options.files.clear();
    bool optionsEnded = false;
    // Kept apart from options.jobs because the number alone cannot tell an explicit --jobs 1 from
    // the default.
    bool jobsGiven = false;  // threads only convert --lines input
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string_view arg = args[at];
        // Testing optionsEnded first makes everything after "--" a file name, even "--lines" or a
        // second "--". An empty argument does not start with a dash and so counts as a file name
        // too.
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            options.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The value of an option that takes one: given with it, or the next argument.
        const auto value = [&](const OptionEntry& entry,
                               std::optional<std::string_view> given) -> std::expected<void, UsageError> {
            // Absent and empty differ: "--jobs=" gives an empty value, which setNumber refuses,
            // while "--jobs" alone turns to the next argument.
            if (!given) {
                if (at + 1 == args.size())
                    return std::unexpected(UsageError{fmt::format("option '--{}' needs a value", entry.longName)});
                // Advances the loop's own index, captured by reference, so the value is not read
                // again as a file or option. It is taken whatever it looks like: in "--jobs
                // --lines" the text "--lines" becomes the value and is refused as a number.
                given = args[++at];
            }
            if (entry.format != nullptr) return setFormat(options, entry, *given);
            if (entry.number == &Options::jobs) jobsGiven = true;
            return setNumber(options, entry, *given);
        };
        if (arg.starts_with("--")) {
            std::string_view name = arg.substr(2);
            // Only the first '=' splits, so "--jobs=4=5" has the value "4=5". Without one, equals
            // is npos and the substr below yields the whole name.
            std::string_view::size_type equals = name.find('=');
            const OptionEntry* entry = findLong(name.substr(0, equals));
            if (entry == nullptr)
                return std::unexpected(UsageError{fmt::format("unknown option '{}'", arg)});
            if (takesValue(*entry)) {
                std::optional<std::string_view> given;
                if (equals != std::string_view::npos) given = name.substr(equals + 1);
                if (auto set = value(*entry, given); !set) return std::unexpected(set.error());
                continue;
            }
            if (equals != std::string_view::npos)
                return std::unexpected(
                    UsageError{fmt::format("option '--{}' takes no value", entry->longName)});
            options.*entry->flag = true;
            continue;
        }
        // Walks a cluster of short options: in "-lcj4", l and c set their flags, then j takes the
        // rest, "4", as its value. In "-lj 4" nothing follows j, so the next argument is used. An
        // '=' is not split off here: "-j=4" passes on "=4", which is refused.
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const OptionEntry* entry = findShort(arg[i]);
            if (entry == nullptr)
                return std::unexpected(UsageError{fmt::format("unknown option '-{}'", arg[i])});
            if (takesValue(*entry)) {
                std::optional<std::string_view> given;
                if (i + 1 < arg.size()) given = arg.substr(i + 1);
                if (auto set = value(*entry, given); !set) return std::unexpected(set.error());
                // The rest of the argument was the value, so its characters must not be looked up
                // as options.
                break;
            }
            options.*entry->flag = true;
        }
    }
    // From here on files holds at least one name, which the caller can rely on when parsing
    // succeeds.
    if (options.files.empty()) options.files.emplace_back("-");
    if (!options.lines && options.files.size() > 1)
        return std::unexpected(UsageError{fmt::format("more than one FILE given: '{}'", options.files[1])});
    // Checked after the loop so that "--jobs 4 --lines" works as well as the other order.
    if (!options.lines && jobsGiven) return std::unexpected(UsageError{"option '--jobs' needs '--lines'"});
    // One graph for one document; bind parameters and compact lines are forms of the text.
    for (const auto& [given, name] : {std::pair{options.lines, "lines"}, {options.bind, "bind"}, {options.compact, "compact"}}) {
        // The first clash in the order lines, bind, compact is the one reported: --dot with
        // --compact and --lines names --lines.
        if (options.dot && given)
            return std::unexpected(UsageError{fmt::format("option '--dot' does not go with '--{}'", name)});
    }
    return options;
}

// Returns a view of a string literal, so it stays valid for the whole run. The text ends in a line
// feed already.
std::string_view UsageLine() {
    return "usage: query2aql [-l|--lines] [-c|--compact] [-b|--bind] [--dot] [-j|--jobs N] [--strict] [-q|--quiet] [--budget N] [FILE...]\n"
           "Try 'query2aql --help' for more information.\n";
}

std::string HelpText() {
    std::string text =
        "Usage: query2aql [OPTIONS] [FILE]\n"
        "       query2aql --lines [OPTIONS] [FILE...]\n"
        "\n"
        "Turns a JSON graph-query document into the text of an AQL query. The\n"
        "document is read from FILE, or from standard input when FILE is absent\n"
        "or '-'; the query is written to standard output, followed by a line feed.\n"
        "\n"
        "With --lines every input line is one document, and every input line, a\n"
        "blank one included, yields one output line, in order; the FILEs are read\n"
        "one after the other, their lines counted within each:\n"
        "  {\"query\":\"...\"}            the query as a JSON string\n"
        "  {\"query\":\"...\",\"bindVars\":{...}}   with --bind\n"
        "  {\"error\":\"...\",\"line\":N}   the line did not decode or was refused\n"
        "and either with \"warnings\":[\"...\"] when the document has warnings,\n"
        "and with \"file\":\"NAME\" last when several FILEs are read.\n"
        "\n"
        "With --bind the query's constraint values and collection names are bind\n"
        "parameters, and a document's result is the body of the database's cursor\n"
        "request: {\"query\":\"...\",\"bindVars\":{...}}, one line.\n"
        "\n"
        "With --dot the result is the query's pattern as a Graphviz graph, for one\n"
        "document: entities as boxes, relations as arrows from entityFrom to\n"
        "entityTo, what is returned in bold, what the query leaves out dashed and\n"
        "grey, and the aggregate as the graph's label:\n"
        "  query2aql --dot doc.json | dot -Tsvg > doc.svg\n"
        "\n"
        "Errors and warnings go to standard error, one line each; with\n"
        "--diagnostics=gnu as FILE:LINE:COLUMN: error: MESSAGE, with\n"
        "--diagnostics=json as JSON objects (file, line, column, kind, path,\n"
        "severity, message; input_line with --lines). Warnings tell of\n"
        "documents that convert but cannot mean what they say: unknown keys,\n"
        "traversals under a limit of 0 (the limit when absent) or below -1,\n"
        "impossible depths, unknown match or data types, int values that are no\n"
        "integers, modifiers after the first, relations with neither end,\n"
        "entities left out of the query, aggregates that read another element\n"
        "than the one selected.\n"
        "The document format: docs/FORMAT.md.\n"
        "\n"
        "Options:\n";
    // Places the option list between the two fixed parts of the text, one entry for each row of
    // the table.
    for (const OptionEntry& entry : optionTable) {
        const std::string_view argument = entry.format != nullptr ? " FORMAT" : entry.number != nullptr ? " N" : "";
        // The four blanks stand in for "-x, ", so long names line up whether or not a short form
        // exists. With the argument added, "-l, --lines" has 11 characters and is padded to 16,
        // while "    --diagnostics FORMAT" has 24 and so pushes its usage to the next line,
        // indented to the same column.
        std::string names = entry.shortName != '\0'
                                ? fmt::format("-{}, --{}{}", entry.shortName, entry.longName, argument)
                                : fmt::format("    --{}{}", entry.longName, argument);
        // A name too long for its column has its usage on the next line.
        if (names.size() > 16)
            fmt::format_to(std::back_inserter(text), "  {}\n  {:<16} {}\n", names, "", entry.usage);
        else
            fmt::format_to(std::back_inserter(text), "  {:<16} {}\n", names, entry.usage);
    }
    text +=
        "\n"
        "Example:\n"
        "  echo '{\"return\":{\"entities\":[0]},\"entities\":[{\"type\":\"airports\"}]}' \\\n"
        "    | query2aql --compact\n"
        "\n"
        "Exit status:\n"
        "  0  every document converted\n"
        "  1  a document did not decode or was refused (under --strict: had\n"
        "     warnings), or input or output failed\n"
        "  2  bad usage\n"
        "  128+N  stopped by signal N, after a whole output line\n";
    return text;
}

}  // namespace cmd
