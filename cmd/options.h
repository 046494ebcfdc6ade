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

namespace cmd {

struct Options {
    bool lines = false;    // JSON Lines in and out
    bool compact = false;  // one line per query
    bool bind = false;     // the cursor request body: the query with bind parameters, and their values
    bool help = false;
    bool version = false;
    std::string file = "-";  // the input; "-" means standard input
};

// Why a command line was refused, as one line without the program's name.
struct UsageError {
    std::string message;
};

// Parses the arguments that follow the program's name. Short options may be
// grouped (-lc); "--" ends the options; "-" alone names standard input. At
// most one FILE is taken.
[[nodiscard]] std::expected<Options, UsageError> ParseOptions(std::span<const std::string_view> args);

// The short usage line, with its line feed, written after a usage error.
[[nodiscard]] std::string_view UsageLine();

// The text of --help: what the command does, its options, an example and its
// exit statuses.
[[nodiscard]] std::string HelpText();

}  // namespace cmd
