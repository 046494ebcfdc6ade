// The reader against the bare parser on the same bytes. The parser only
// builds its tree; the reader parses, walks the tree and fills a new record,
// whose strings and lists are all that it may allocate.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/entity/detail/recordFields.h"
#include "bench/documents.h"
#include "bench/suite.h"
#include "query2aql/json/unmarshal.h"
#include "tests/support/allocations.h"

using namespace query2aql;

namespace bench {
namespace {

// A string's own heap block: libstdc++ keeps up to 15 characters inside the object.
constexpr std::size_t inlineCapacity = 15;

// The heap blocks a decoded record holds: each string too long to be kept in
// place, and each non-empty list; counted by the record's tables.
std::uint64_t heapBlocks(const std::string& text) { return text.size() > inlineCapacity ? 1 : 0; }
std::uint64_t heapBlocks(std::int64_t) { return 0; }
template <entity::detail::Record T>
std::uint64_t heapBlocks(const T& record);

template <class T>
std::uint64_t heapBlocks(const std::vector<T>& list) {
    std::uint64_t blocks = list.empty() ? 0 : 1;
    for (const T& item : list) blocks += heapBlocks(item);
    return blocks;
}

template <entity::detail::Record T>
std::uint64_t heapBlocks(const T& record) {
    std::uint64_t blocks = 0;
    entity::detail::ForEachField<T>([&](const auto& field, auto) { blocks += heapBlocks(record.*field.member); });
    return blocks;
}

void reportInput(benchmark::State& state, std::size_t inputBytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(inputBytes));
    state.counters["inputBytes"] = static_cast<double>(inputBytes);
}

void read(benchmark::State& state, const std::string& document) {
    json::Reader reader;
    {
        // A first read lets the reader grow its parser and buffer, which it keeps.
        entity::IncomingQueryJSON record;
        (void)reader.Read(document, record);
    }
    const std::uint64_t recordBlocks = heapBlocks(Decode(document));
    bool decoded = true;
    const auto step = [&] {
        entity::IncomingQueryJSON record;
        decoded = decoded && reader.Read(document, record).has_value();
        benchmark::DoNotOptimize(record);
    };
    // Counted on one read outside the timed loop, so that the benchmark library's allocations do not mix in.
    const support::AllocationCount count;
    step();
    const std::uint64_t allocations = count.Calls();
    for (auto _ : state) step();
    if (!decoded) state.SkipWithError("the document does not decode");
    reportInput(state, document.size());
    state.counters["allocs"] = static_cast<double>(allocations);
    state.counters["recordAllocs"] = static_cast<double>(recordBlocks);
}

// The parser on the document's bytes as the reader gets them, without room
// after their end: the parser copies them into its own padded buffer, which
// it keeps from call to call, as the reader does.
void parse(benchmark::State& state, const std::string& document) {
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(document.data(), document.size()).get(root) != simdjson::SUCCESS)
            state.SkipWithError("the document does not parse");
        benchmark::DoNotOptimize(root);
    }
    reportInput(state, document.size());
}

// The parser on bytes that already have the padding after them: no copy.
void parsePadded(benchmark::State& state, const std::string& document) {
    simdjson::dom::parser parser;
    const simdjson::padded_string bytes(document);
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(bytes).get(root) != simdjson::SUCCESS) state.SkipWithError("the document does not parse");
        benchmark::DoNotOptimize(root);
    }
    reportInput(state, document.size());
}

// A copy of the decoded record: the same heap blocks as a read makes, and
// the same bytes written into them, with no document to look at; what
// building the record costs however it is read.
void copyRecord(benchmark::State& state, const std::string& document) {
    const entity::IncomingQueryJSON decoded = Decode(document);
    for (auto _ : state) {
        entity::IncomingQueryJSON record = decoded;
        benchmark::DoNotOptimize(record);
    }
    reportInput(state, document.size());
}

void registerPair(Targets& targets, const std::string& name, const std::string& label, std::string document) {
    auto shared = std::make_shared<const std::string>(std::move(document));
    const std::string readName = "Read/" + name;
    const std::string parseName = "Parse/" + name;
    benchmark::RegisterBenchmark(readName.c_str(), [shared](benchmark::State& state) { read(state, *shared); });
    const std::string paddedName = "ParsePadded/" + name;
    benchmark::RegisterBenchmark(parseName.c_str(), [shared](benchmark::State& state) { parse(state, *shared); });
    benchmark::RegisterBenchmark(paddedName.c_str(), [shared](benchmark::State& state) { parsePadded(state, *shared); });
    const std::string copyName = "RecordCopy/" + name;
    benchmark::RegisterBenchmark(copyName.c_str(), [shared](benchmark::State& state) { copyRecord(state, *shared); });
    targets.Ratio(label + ", reader to bare parse", readName, parseName, 2);
    targets.Ratio(label + ", reader to parse of padded bytes", readName, paddedName, 0);
    targets.Equal(label + ", reader allocations", readName, "allocs", 0, "recordAllocs");
}

}  // namespace

void RegisterReaderBenchmarks(Targets& targets) {
    registerPair(targets, "TwoRelations", "two relations", std::string(aql::twoRelationsDocument));
    registerPair(targets, "10MB", "10 MB document", DocumentOfSize(std::size_t{10} << 20));
}

}  // namespace bench
