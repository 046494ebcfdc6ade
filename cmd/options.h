// The command line of query2aql: options, their usage lines and the help text.
//
//   std::expected<cmd::Options, cmd::UsageError> options = cmd::ParseOptions(args);
//   if (!options) { print options.error().message and cmd::UsageLine(); exit 2 }
//
// Every option is declared once, in the table of options.cpp, with its one-line
// usage; the parser and the help text both read that table.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cmd {

// How diagnostics are written on standard error (cmd/diagnosticFormat.h).
enum class DiagnosticFormat {
    Default,  // "query2aql: FILE: line N: MESSAGE"
    Gnu,      // "FILE:LINE:COLUMN: error: MESSAGE", as compilers write them
    Json,     // one JSON object a line
};

struct Options {
    bool lines = false;    // JSON Lines in and out
    bool compact = false;  // one line per query
    bool strict = false;   // every warning fails its document
    bool quiet = false;    // no warnings
    bool bind = false;     // the cursor request body: the query with bind parameters, and their values
    bool dot = false;      // the query's pattern as a Graphviz graph, in place of its text
    bool help = false;
    bool version = false;
    unsigned jobs = 1;     // threads converting --lines input; 0: one per available core
    unsigned budget = 8;   // bytes of record a document byte may make, besides a fixed 64 MB (json::RecordBudget)
    DiagnosticFormat diagnostics = DiagnosticFormat::Default;
    std::vector<std::string> files = {"-"};  // the inputs, in order; "-" means standard input
};

// Why a command line was refused, as one line without the program's name.
struct UsageError {
    std::string message;
};

// Parses the arguments that follow the program's name. Short options may be
// grouped (-lc), and one that takes a value takes the rest of its group or
// the next argument (-j4, -j 4; --jobs=4, --jobs 4); "--" ends the options;
// "-" alone names standard input. One FILE is taken, several with --lines.
[[nodiscard]] std::expected<Options, UsageError> ParseOptions(std::span<const std::string_view> args);

// The short usage line, with its line feed, written after a usage error.
[[nodiscard]] std::string_view UsageLine();

// The text of --help: what the command does, its options, an example and its
// exit statuses.
[[nodiscard]] std::string HelpText();

}  // namespace cmd
