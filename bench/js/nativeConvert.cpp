// The native side of the JavaScript package's benchmark: times
// query2aql::Convert over the documents of a JSON Lines file, one a line, and
// prints the nanoseconds a document took, the best of several rounds.
//
//   query2aql-native-convert documents.jsonl [--bind] [--once]   # prints e.g. "1834.2"
//
// --once converts each document once, for a smoke run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <query2aql/query2aql.h>

int main(int argc, char** argv) {
    bool bind = false;
    bool once = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--bind") {
            bind = true;
        } else if (flag == "--once") {
            once = true;
        } else {
            argc = 0;
        }
    }
    if (argc < 2) {
        std::fputs("usage: query2aql-native-convert FILE [--bind] [--once]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1]);
    std::vector<std::string> documents;
    for (std::string line; std::getline(in, line);) documents.push_back(line);
    if (documents.empty()) {
        std::fprintf(stderr, "query2aql-native-convert: no documents in %s\n", argv[1]);
        return 1;
    }
    const query2aql::Options options{.Bind = bind};

    // Rounds of at least 200 ms, the best of five: the machine is shared.
    std::size_t sink = 0;
    double best = 1e300;
    for (int round = 0; round < (once ? 1 : 5); ++round) {
        std::size_t converted = 0;
        const auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double, std::nano> elapsed{};
        do {
            for (const std::string& document : documents) {
                const auto result = query2aql::Convert(document, options);
                sink += result ? result->Query.size() : result.error().Message().size();
            }
            converted += documents.size();
            elapsed = std::chrono::steady_clock::now() - start;
        } while (!once && elapsed.count() < 2e8);
        best = std::min(best, elapsed.count() / static_cast<double>(converted));
    }
    std::printf("%.1f\n", best);
    return sink == 0 ? 1 : 0;
}
