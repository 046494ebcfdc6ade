// Times query2aql::Convert per document over JSON Lines documents, the way
// bench/python/convert.py times the Python package's convert over the same
// lines: every line converted in turn, many rounds, the fastest round taken.
//
//   convertTime FILE [--bind] [ROUNDS]   # prints nanoseconds per document
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/query2aql.h"

namespace {

constexpr std::string_view usage = "usage: convertTime FILE [--bind] [ROUNDS]\n";

}  // namespace

int main(int argc, char** argv) {
    bool usable = argc >= 2;
    bool bind = false;
    int rounds = 20;
    for (int i = 2; i < argc && usable; ++i) {
        const std::string_view option = argv[i];
        if (option == "--bind") {
            bind = true;
            continue;
        }
        const auto [end, error] = std::from_chars(option.data(), option.data() + option.size(), rounds);
        usable = error == std::errc{} && end == option.data() + option.size() && rounds >= 1;
    }
    if (!usable) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    std::ifstream input(argv[1]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(input, line);) lines.push_back(line);
    if (lines.empty()) {
        std::fputs("convertTime: no documents\n", stderr);
        return 1;
    }

    const query2aql::Options options{.Bind = bind};
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& line : lines) (void)query2aql::Convert(line, options);
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / static_cast<double>(lines.size()));
    }
    std::printf("%.1f\n", best);
    return 0;
}
