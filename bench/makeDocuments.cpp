// Writes benchmark inputs for the command to standard output:
//
//   query2aql.docs lines 1000000     # the case documents in turn, one a line
//   query2aql.docs warnings 100000   # documents with warnings, one a line
//   query2aql.docs chain 1000        # one chain of 1000 links, on one line
//   query2aql.docs wide 1000         # one entity with 1000 constraints, on one line
//   query2aql.docs size 100000000    # one chain document of at least that many bytes
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/documents.h"

namespace {

constexpr std::string_view usage =
    "usage: query2aql.docs lines COUNT | warnings COUNT | chain K | wide K | size BYTES\n";

bool writeAll(std::string_view text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    const std::string_view number = argc == 3 ? argv[2] : "";
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    if (argc != 3 || error != std::errc{} || end != number.data() + number.size()) {
        fmt::print(stderr, "{}", usage);
        return 2;
    }
    const std::string_view mode = argv[1];
    bool written = true;
    if (mode == "lines") {
        const std::vector<std::string> lines = bench::CaseLines();
        for (std::size_t i = 0; i < count && written; ++i) {
            written = writeAll(lines[i % lines.size()]) && writeAll("\n");
        }
    } else if (mode == "warnings") {
        for (std::size_t i = 0; i < count && written; ++i) written = writeAll(bench::WarningLine(i)) && writeAll("\n");
    } else if (mode == "chain" && count > 0) {
        written = writeAll(bench::ChainDocument(count)) && writeAll("\n");
    } else if (mode == "wide") {
        written = writeAll(bench::WideDocument(count)) && writeAll("\n");
    } else if (mode == "size") {
        written = writeAll(bench::DocumentOfSize(count)) && writeAll("\n");
    } else {
        fmt::print(stderr, "{}", usage);
        return 2;
    }
    if (!written || std::fflush(stdout) != 0) {
        std::perror("query2aql.docs");
        return 1;
    }
    return 0;
}
