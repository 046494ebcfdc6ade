// Conversions beside their copy floors. A copy floor creates a string of the
// conversion's output length and copies the text into it: one allocation and
// the copy, the least that any conversion giving a new string must spend.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "aql/convertQuery_test.h"
#include "aql/queryConverter.h"
#include "bench/allocationCount.h"
#include "bench/documents.h"
#include "bench/suite.h"
#include "json/unmarshal.h"

namespace bench {

entity::IncomingQueryJSON Decode(std::string_view document) {
    entity::IncomingQueryJSON record;
    if (auto decoded = json::Unmarshal(document, record); !decoded) {
        fmt::print(stderr, "a benchmark document does not decode: {}\n", decoded.error().Message());
        std::abort();
    }
    return record;
}

namespace {

// A document, decoded and converted once on first use, so that a filtered
// run prepares only what it measures.
class Prepared {
public:
    explicit Prepared(std::string document) : document_(std::move(document)) {}

    entity::IncomingQueryJSON& Record() {
        prepare();
        return *record_;
    }
    const std::string& Text() {
        prepare();
        return text_;
    }

private:
    void prepare() {
        if (record_) return;
        record_ = Decode(document_);
        auto text = aql::NewService().ConvertQuery(*record_);
        if (!text) {
            fmt::print(stderr, "a benchmark document does not convert: {}\n", text.error().Message());
            std::abort();
        }
        text_ = std::move(*text);
    }

    std::string document_;
    std::optional<entity::IncomingQueryJSON> record_;
    std::string text_;
};

// The allocations of one call of step, counted outside the timed loop so
// that the benchmark library's own do not mix in.
template <class Step>
std::uint64_t allocationsOf(const Step& step) {
    const std::uint64_t before = Allocations();
    step();
    return Allocations() - before;
}

void reportOutput(benchmark::State& state, std::size_t outputBytes, std::uint64_t allocations) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(outputBytes));
    state.counters["outputBytes"] = static_cast<double>(outputBytes);
    state.counters["allocs"] = static_cast<double>(allocations);
}

void convert(benchmark::State& state, Prepared& prepared) {
    const aql::Service service = aql::NewService();
    entity::IncomingQueryJSON& record = prepared.Record();
    const auto step = [&] {
        auto text = service.ConvertQuery(record);
        benchmark::DoNotOptimize(text);
    };
    const std::uint64_t allocations = allocationsOf(step);
    for (auto _ : state) step();
    reportOutput(state, prepared.Text().size(), allocations);
}

void copyFloor(benchmark::State& state, Prepared& prepared) {
    const std::string& text = prepared.Text();
    const auto step = [&] {
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    };
    const std::uint64_t allocations = allocationsOf(step);
    for (auto _ : state) step();
    reportOutput(state, text.size(), allocations);
}

// Touches what every conversion of the record must read: for each
// constraint of each entity and relation, the length and the two end
// characters of its four texts. Nothing is written: the least that reading
// the record costs, for records whose constraints outweigh their text.
void walkRecord(benchmark::State& state, Prepared& prepared) {
    const entity::IncomingQueryJSON& record = prepared.Record();
    const auto touch = [](const std::string& text) -> std::uint64_t {
        if (text.empty()) return 0;
        return text.size() ^ static_cast<unsigned char>(text.front()) ^
               (std::uint64_t{static_cast<unsigned char>(text.back())} << 8);
    };
    const auto walk = [&](const std::vector<entity::QueryConstraintStruct>& constraints) {
        std::uint64_t sum = 0;
        for (const entity::QueryConstraintStruct& constraint : constraints) {
            sum += touch(constraint.Attribute) + touch(constraint.Value) + touch(constraint.DataType) +
                   touch(constraint.MatchType);
        }
        return sum;
    };
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const entity::QueryEntityStruct& entity : record.Entities) sum += walk(entity.Constraints);
        for (const entity::QueryRelationStruct& relation : record.Relations) sum += walk(relation.Constraints);
        benchmark::DoNotOptimize(sum);
    }
    reportOutput(state, prepared.Text().size(), 0);
}

// Registers Convert/<name> and CopyFloor/<name> and returns both names.
// With walk, RecordWalk/<name> too, right after them.
std::pair<std::string, std::string> registerPair(const std::string& name, std::string document, bool walk = false) {
    auto prepared = std::make_shared<Prepared>(std::move(document));
    std::string convertName = "Convert/" + name;
    std::string floorName = "CopyFloor/" + name;
    benchmark::RegisterBenchmark(convertName.c_str(), [prepared](benchmark::State& state) { convert(state, *prepared); });
    benchmark::RegisterBenchmark(floorName.c_str(), [prepared](benchmark::State& state) { copyFloor(state, *prepared); });
    if (walk) {
        benchmark::RegisterBenchmark(("RecordWalk/" + name).c_str(),
                                     [prepared](benchmark::State& state) { walkRecord(state, *prepared); });
    }
    return {convertName, floorName};
}

// Decoding and converting every case document, one after the other, as the
// command does for each line: one reader for all, a new record for each.
void decodeConvertCases(benchmark::State& state) {
    const std::vector<std::string> lines = CaseLines();
    const aql::Service service = aql::NewService([](std::string_view) {});
    json::Reader reader;
    std::size_t inputBytes = 0;
    for (const std::string& line : lines) inputBytes += line.size();
    for (auto _ : state) {
        for (const std::string& line : lines) {
            entity::IncomingQueryJSON record;
            if (reader.Read(line, record)) {
                auto text = service.ConvertQuery(record);
                benchmark::DoNotOptimize(text);
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(inputBytes));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.counters["documents"] = static_cast<double>(lines.size());
}

}  // namespace

void RegisterConversionBenchmarks(Targets& targets) {
    const auto [emptyConvert, emptyFloor] = registerPair("Empty", std::string(aql::emptyQueryDocument));
    const auto [oneConvert, oneFloor] = registerPair("OneAttribute", std::string(aql::entityOneAttributeQueryDocument));
    const auto [twoConvert, twoFloor] = registerPair("TwoRelations", std::string(aql::twoRelationsDocument));
    targets.Ratio("empty query, to its copy floor", emptyConvert, emptyFloor, 4);
    targets.Ratio("one-attribute query, to its copy floor", oneConvert, oneFloor, 4);
    targets.Ratio("two relations, to its copy floor", twoConvert, twoFloor, 8);
    targets.Equal("empty query: allocations", emptyConvert, "allocs", 1);
    targets.Equal("one-attribute query: allocations", oneConvert, "allocs", 1);
    targets.Equal("two relations: allocations", twoConvert, "allocs", 1);

    std::vector<std::string> chains;
    for (const std::size_t k : {10, 100, 1000, 10000}) {
        const auto [convertName, floorName] = registerPair(fmt::format("Chain/{}", k), ChainDocument(k));
        targets.Ratio(fmt::format("chain k={}, to its copy floor", k), convertName, floorName, k == 10000 ? 15 : 0);
        chains.push_back(convertName);
    }
    targets.Linear("chain, time per output byte, k=10..10000", chains, "outputBytes", 1.5);

    std::vector<std::string> wides;
    for (const std::size_t k : {10, 100, 1000, 10000, 100000}) {
        const std::string name = fmt::format("Wide/{}", k);
        const auto [convertName, floorName] = registerPair(name, WideDocument(k), k == 10000);
        targets.Ratio(fmt::format("wide k={}, to its copy floor", k), convertName, floorName, k == 10000 ? 15 : 0);
        if (k == 10000) {
            targets.Ratio("wide k=10000, record read alone, to copy floor", "RecordWalk/" + name,
                          floorName, 0);
        }
        wides.push_back(convertName);
    }
    targets.Linear("wide, time per output byte, k=10..100000", wides, "outputBytes", 1.5);

    benchmark::RegisterBenchmark("DecodeConvert/Cases", decodeConvertCases);
    targets.Per("decode+convert, per case document", "DecodeConvert/Cases", "documents");
}

}  // namespace bench
