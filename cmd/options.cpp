#include "cmd/options.h"

#include <fmt/format.h>

namespace cmd {
namespace {

struct OptionEntry {
    char shortName;             // '\0': long form only
    std::string_view longName;  // without the leading "--"
    std::string_view usage;
    bool Options::*flag;
};

constexpr OptionEntry optionTable[] = {
    {'l', "lines", "read JSON Lines: one document a line, one result a line", &Options::lines},
    {'c', "compact", "write each query on one line", &Options::compact},
    {'b', "bind", "write the cursor request body: the query with bind parameters, and their values", &Options::bind},
    {'h', "help", "print this help and exit", &Options::help},
    {'\0', "version", "print the version and exit", &Options::version},
};

const OptionEntry* findLong(std::string_view name) {
    for (const OptionEntry& entry : optionTable)
        if (entry.longName == name) return &entry;
    return nullptr;
}

const OptionEntry* findShort(char name) {
    for (const OptionEntry& entry : optionTable)
        if (entry.shortName != '\0' && entry.shortName == name) return &entry;
    return nullptr;
}

}  // namespace

std::expected<Options, UsageError> ParseOptions(std::span<const std::string_view> args) {
    Options options;
    bool haveFile = false;
    bool optionsEnded = false;
    for (std::string_view arg : args) {
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            if (haveFile)
                return std::unexpected(UsageError{fmt::format("more than one FILE given: '{}'", arg)});
            options.file = arg;
            haveFile = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg.starts_with("--")) {
            std::string_view name = arg.substr(2);
            std::string_view::size_type equals = name.find('=');
            const OptionEntry* entry = findLong(name.substr(0, equals));
            if (entry == nullptr)
                return std::unexpected(UsageError{fmt::format("unknown option '{}'", arg)});
            if (equals != std::string_view::npos)
                return std::unexpected(
                    UsageError{fmt::format("option '--{}' takes no value", entry->longName)});
            options.*entry->flag = true;
            continue;
        }
        for (char name : arg.substr(1)) {
            const OptionEntry* entry = findShort(name);
            if (entry == nullptr)
                return std::unexpected(UsageError{fmt::format("unknown option '-{}'", name)});
            options.*entry->flag = true;
        }
    }
    return options;
}

std::string_view UsageLine() {
    return "usage: query2aql [-l|--lines] [-c|--compact] [-b|--bind] [FILE]\n"
           "Try 'query2aql --help' for more information.\n";
}

std::string HelpText() {
    std::string text =
        "Usage: query2aql [OPTIONS] [FILE]\n"
        "\n"
        "Turns a JSON graph-query document into the text of an AQL query. The\n"
        "document is read from FILE, or from standard input when FILE is absent\n"
        "or '-'; the query is written to standard output, followed by a line feed.\n"
        "\n"
        "With --lines every input line is one document, and every input line, a\n"
        "blank one included, yields one output line, in order:\n"
        "  {\"query\":\"...\"}            the query as a JSON string\n"
        "  {\"query\":\"...\",\"bindVars\":{...}}   with --bind\n"
        "  {\"error\":\"...\",\"line\":N}   the line did not decode or was refused\n"
        "\n"
        "With --bind the query's constraint values and collection names are bind\n"
        "parameters, and a document's result is the body of the database's cursor\n"
        "request: {\"query\":\"...\",\"bindVars\":{...}}, one line.\n"
        "\n"
        "Errors and warnings go to standard error, one line each.\n"
        "\n"
        "Options:\n";
    for (const OptionEntry& entry : optionTable) {
        std::string names = entry.shortName != '\0' ? fmt::format("-{}, --{}", entry.shortName, entry.longName)
                                                   : fmt::format("    --{}", entry.longName);
        fmt::format_to(std::back_inserter(text), "  {:<15} {}\n", names, entry.usage);
    }
    text +=
        "\n"
        "Example:\n"
        "  echo '{\"return\":{\"entities\":[0]},\"entities\":[{\"type\":\"airports\"}]}' \\\n"
        "    | query2aql --compact\n"
        "\n"
        "Exit status:\n"
        "  0  every document converted\n"
        "  1  a document did not decode or was refused, or input or output failed\n"
        "  2  bad usage\n";
    return text;
}

}  // namespace cmd
