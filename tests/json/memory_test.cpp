// The reader's peak memory by the shape of a document: for each shape a child
// process makes the document and reads it in place, as the command does, and
// its peak resident memory beyond what it started with is measured with
// getrusage. Any document is read or refused within 16 times its size and
// 64 MB; usual documents, which the reader takes in one pass, within 4 times
// their size. The documents shrink
// under the sanitizer build (QUERY2AQL_ADVERSARIAL_SMALL), whose allocator
// keeps memory of its own, so there only the first bound is held.
#include "query2aql/json/unmarshal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace query2aql;

namespace {

#ifdef QUERY2AQL_ADVERSARIAL_SMALL
constexpr std::size_t documentSize = std::size_t{8} << 20;
constexpr bool usualBound = false;
#else
constexpr std::size_t documentSize = std::size_t{100} << 20;
constexpr bool usualBound = true;
#endif

constexpr std::size_t megabyte = std::size_t{1} << 20;

// A document of at most size bytes: head, then item as often as fits, joined
// by commas, each '#' in it made the item's number, then tail; made in room
// reserved once, with the reader's padding after it.
std::string documentOf(std::string_view head, std::string_view item, std::string_view tail, std::size_t size) {
    std::string document;
    document.reserve(size + json::Reader::Padding);
    document += head;
    std::string one;
    for (std::size_t i = 0;; ++i) {
        one.clear();
        for (const char c : item) c == '#' ? one += std::to_string(i) : one += c;
        if (document.size() + one.size() + 1 + tail.size() > size) break;
        if (i != 0) document += ',';
        document += one;
    }
    document += tail;
    return document;
}

struct Shape {
    std::string name;
    std::string head, item, tail;
    bool usual;              // held to 4 times its size
    // Read as the command reads it, listing the first unknown keys: it is
    // held to the peak of the shape before it, the same document read
    // without the list, and an eighth of its size.
    bool listsKeys = false;
};

struct Peak {
    std::size_t size = 0;    // the document's bytes
    std::size_t bytes = 0;   // the peak beyond the start, the document included
    std::string verdict;     // "read", or the error's kind and message
};

long maxResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Makes and reads the shape's document in a child process.
Peak measure(const Shape& shape) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const long before = maxResidentKB();
        std::string verdict;
        std::size_t size = 0;
        {
            const std::string document = documentOf(shape.head, shape.item, shape.tail, documentSize);
            size = document.size();
            json::Reader reader;
            entity::IncomingQueryJSON query;
            std::vector<std::string> keys;
            std::size_t leftOut = 0;
            const json::ReadOptions lists{.UnknownKeys = &keys, .MaxUnknownKeys = 100, .UnknownKeysLeftOut = &leftOut};
            auto status = reader.ReadPadded(document, query, shape.listsKeys ? lists : json::ReadOptions{});
            verdict = status ? "read" : "refused: " + status.error().Message().substr(0, 100);
        }
        const long peakKB = maxResidentKB() - before;
        const std::string report = std::to_string(size) + " " + std::to_string(peakKB) + " " + verdict;
        (void)!write(pipeFds[1], report.data(), report.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) report.append(chunk, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Peak peak;
    std::size_t kilobytes = 0;
    int consumed = 0;
    if (std::sscanf(report.c_str(), "%zu %zu %n", &peak.size, &kilobytes, &consumed) < 2) return {};
    peak.bytes = kilobytes * 1024;
    peak.verdict = report.substr(static_cast<std::size_t>(consumed));
    return peak;
}

TEST(Memory, BoundedWhateverTheShape) {
    const std::string constraint =
        R"({"attribute":"city","value":"New York","dataType":"string","matchType":"exact"})";
    const std::string entity = R"({"type":"airports","constraints":[)" + constraint + "," + constraint + "]}";
    const Shape shapes[] = {
        {"entities with real constraints", R"({"return":{"entities":[0]},"entities":[)", entity, "]}", true},
        // An unknown key sends a document to the tree walk, which holds the
        // tree and the record at once: about 5 times the document.
        {"the same, after an unknown key", R"({"id":0,"return":{"entities":[0]},"entities":[)", entity, "]}", false},
        {"a long name", R"({"databaseName":")", "name", "\"}", true},
        {"a long text under an unknown key", R"({"x":")", "text", "\"}", false},
        {"empty constraint objects", R"({"entities":[{"constraints":[)", "{}", "]}]}", false},
        {"the same, after an unknown key", R"({"id":0,"entities":[{"constraints":[)", "{}", "]}]}", false},
        {"minimal entities", R"({"entities":[)", R"({"type":"t"})", "]}", false},
        {"returned indices", R"({"return":{"entities":[)", "0", "]}}", false},
        {"the same, after an unknown key", R"({"id":0,"return":{"entities":[)", "0", "]}}", false},
        {"zeros under an unknown key", R"({"x":[)", "0", "]}", false},
        {"empty objects under an unknown key", R"({"x":[)", "{}", "]}", false},
        {"empty texts under an unknown key", R"({"x":[)", R"("")", "]}", false},
        {"unknown keys", "{", R"("k#":0)", "}", false},
        {"the same, listed as the lint reports them", "{", R"("k#":0)", "}", false, true},
    };
    Peak before;
    for (const Shape& shape : shapes) {
        const Peak peak = measure(shape);
        ASSERT_NE(0u, peak.size) << shape.name << ": the child reported nothing";
        const double ratio = static_cast<double>(peak.bytes) / static_cast<double>(peak.size);
        std::printf("%-40s %6zu MB  peak %6zu MB  %5.2fx  %s\n", shape.name.c_str(), peak.size / megabyte,
                    peak.bytes / megabyte, ratio, peak.verdict.c_str());
        EXPECT_LE(peak.bytes, 16 * peak.size + 64 * megabyte) << shape.name << ": " << peak.verdict;
        if (usualBound && shape.usual) {
            EXPECT_LE(peak.bytes, 4 * peak.size) << shape.name << ": " << peak.verdict;
        }
        if (shape.listsKeys) {
            EXPECT_LE(peak.bytes, before.bytes + peak.size / 8) << shape.name << ": " << peak.verdict;
        }
        before = peak;
    }
}

}  // namespace
