// Whole-process floors and loops over JSON Lines files, for scripts/bench
// to set beside the command on the same input. Each reads its files line by
// line as the command's --lines does (cmd::LineReader) and writes only a
// count at the end:
//
//   query2aql.lineloop parse FILE...      # a bare simdjson parse of every line: the floor
//   query2aql.lineloop converter FILE...  # query2aql::Converter without the lint, as --quiet converts
//   query2aql.lineloop lint FILE...       # the same with the lint and its warnings
//   query2aql.lineloop convert FILE...    # the one-call query2aql::Convert on every line
//
// The convert mode needs only query2aql/query2aql.h, so that this file
// builds against an older tree's library too and sets its one-call Convert
// beside today's.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "cmd/stream.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/query2aql.h"

#if __has_include("query2aql/converter.h")
#include "query2aql/converter.h"
#define QUERY2AQL_LOOP_HAS_CONVERTER 1
#endif

namespace {

constexpr std::string_view usage = "usage: query2aql.lineloop parse|converter|lint|convert FILE...\n";

// What a loop saw: lines, and a sum of sizes that keeps the work from being
// optimised away.
struct Tally {
    std::size_t lines = 0;
    std::size_t converted = 0;
    std::size_t bytes = 0;
};

// Calls each(line) on every line of path, each with the reader's padding
// after it; false when path cannot be read.
template <class Each>
bool forEachLine(const char* path, Each&& each) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    cmd::LineReader in(fd, [] { return true; }, query2aql::json::MaxDocumentSize);
    std::string_view line;
    cmd::LineReader::Status status;
    while ((status = in.Next(line)) != cmd::LineReader::Status::End && status != cmd::LineReader::Status::Failed)
        each(line);
    close(fd);
    return status == cmd::LineReader::Status::End;
}

}  // namespace

int main(int argc, char** argv) {
    static_assert(cmd::LineReader::Padding >= simdjson::SIMDJSON_PADDING);
    if (argc < 3) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    const std::string_view mode = argv[1];
    Tally tally;
    simdjson::dom::parser parser;
#ifdef QUERY2AQL_LOOP_HAS_CONVERTER
    query2aql::Converter converter({.Lint = mode == "lint"});
#endif
    const auto each = [&](std::string_view line) {
        ++tally.lines;
        if (mode == "parse") {
            simdjson::dom::element root;
            if (parser.parse(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), false).get(root) ==
                simdjson::SUCCESS) {
                ++tally.converted;
                tally.bytes += line.size();
            }
        } else if (mode == "convert") {
            if (const auto conversion = query2aql::Convert(line)) {
                ++tally.converted;
                tally.bytes += conversion->Query.size() + conversion->Warnings.size();
            }
#ifdef QUERY2AQL_LOOP_HAS_CONVERTER
        } else if (converter.ConvertPadded(line)) {
            ++tally.converted;
            tally.bytes += converter.Query().size() + converter.Warnings().Size();
#endif
        }
    };
    const bool known = mode == "parse" || mode == "convert"
#ifdef QUERY2AQL_LOOP_HAS_CONVERTER
                       || mode == "converter" || mode == "lint"
#endif
        ;
    if (!known) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (!forEachLine(argv[i], each)) {
            std::perror(argv[i]);
            return 1;
        }
    }
    std::printf("%zu lines, %zu converted, %zu bytes\n", tally.lines, tally.converted, tally.bytes);
    return 0;
}
