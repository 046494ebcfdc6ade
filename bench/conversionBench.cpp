// Conversions beside their copy floors. A copy floor creates a string of the
// conversion's output length and copies the text into it: one allocation and
// the copy, the least that any conversion giving a new string must spend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/aql/queryConverter.h"
#include "bench/documents.h"
#include "bench/suite.h"
#include "query2aql/json/unmarshal.h"
#include "tests/support/allocations.h"

using namespace query2aql;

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
    const support::AllocationCount count;
    step();
    return count.Calls();
}

void reportOutput(benchmark::State& state, std::size_t outputBytes, std::uint64_t allocations) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(outputBytes));
    state.counters["outputBytes"] = static_cast<double>(outputBytes);
    state.counters["allocs"] = static_cast<double>(allocations);
}

// A conversion of the record, inline or in bind mode (the text and its bind
// variables): one member function of the service.
template <auto conversion>
void convert(benchmark::State& state, Prepared& prepared) {
    const aql::Service service = aql::NewService();
    entity::IncomingQueryJSON& record = prepared.Record();
    const auto step = [&] {
        auto converted = (service.*conversion)(record);
        benchmark::DoNotOptimize(converted);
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

// The conversion and its copy floor in alternation: each iteration times a
// round of conversions, then a round of as many copies, each round some tens
// of microseconds, so that both are measured within the same moment of this
// shared machine, whose speed changes from one second to the next. Reports
// the time per call of each over all rounds, and their ratio.
void sideBySide(benchmark::State& state, Prepared& prepared) {
    using Clock = std::chrono::steady_clock;
    const aql::Service service = aql::NewService();
    entity::IncomingQueryJSON& record = prepared.Record();
    const std::string& text = prepared.Text();
    // A conversion writes some 0.1 to 1 ns a byte: 64 b of text a round.
    const std::size_t perRound = std::max<std::size_t>(1, (std::size_t{64} << 10) / text.size());
    Clock::duration converting{};
    Clock::duration copying{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < perRound; ++i) {
            auto converted = service.ConvertQuery(record);
            benchmark::DoNotOptimize(converted);
        }
        const Clock::time_point converted = Clock::now();
        for (std::size_t i = 0; i < perRound; ++i) {
            std::string copy(text);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        copying += Clock::now() - converted;
        converting += converted - start;
    }
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(perRound);
    const double convertNs = static_cast<double>(std::chrono::nanoseconds(converting).count()) / calls;
    const double floorNs = static_cast<double>(std::chrono::nanoseconds(copying).count()) / calls;
    state.counters["subjectNs"] = convertNs;
    state.counters["floorNs"] = floorNs;
    state.counters["ratio"] = floorNs > 0 ? convertNs / floorNs : 0;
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

// Registers Convert/<name> and CopyFloor/<name>; returns the document,
// prepared on first use, for further benchmarks of it.
std::shared_ptr<Prepared> registerPair(const std::string& name, std::string document) {
    auto prepared = std::make_shared<Prepared>(std::move(document));
    benchmark::RegisterBenchmark(("Convert/" + name).c_str(),
                                 [prepared](benchmark::State& state) { convert<&aql::Service::ConvertQuery>(state, *prepared); });
    benchmark::RegisterBenchmark(("CopyFloor/" + name).c_str(),
                                 [prepared](benchmark::State& state) { copyFloor(state, *prepared); });
    return prepared;
}

// Registers Bind/<name>, the conversion in bind mode, judged against the
// inline conversion Convert/<name>: at most 1.5 times its time, and its
// allocations, the text and the variables (which a short object keeps in
// the string itself).
void registerBind(Targets& targets, const std::string& name, const std::shared_ptr<Prepared>& prepared,
                  int allocations = 2) {
    benchmark::RegisterBenchmark(("Bind/" + name).c_str(),
                                 [prepared](benchmark::State& state) {
                                     convert<&aql::Service::ConvertQueryBind>(state, *prepared);
                                 });
    targets.Ratio(fmt::format("{}, bind mode to inline", name), "Bind/" + name, "Convert/" + name, 1.5);
    targets.Equal(fmt::format("{}, bind mode allocations", name), "Bind/" + name, "allocs", allocations);
}

// Registers Side/<name>, the conversion and its floor in alternation. Used
// for the small documents, whose floor finds its text in the first cache
// either way; a floor of hundreds of b alternated with a conversion finds
// it gone, and would be slower than the floor alone.
void registerSide(const std::string& name, const std::shared_ptr<Prepared>& prepared) {
    benchmark::RegisterBenchmark(("Side/" + name).c_str(),
                                 [prepared](benchmark::State& state) { sideBySide(state, *prepared); });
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
    const auto empty = registerPair("Empty", std::string(aql::emptyQueryDocument));
    const auto oneAttribute = registerPair("OneAttribute", std::string(aql::entityOneAttributeQueryDocument));
    const auto twoRelations = registerPair("TwoRelations", std::string(aql::twoRelationsDocument));
    registerSide("Empty", empty);
    registerSide("OneAttribute", oneAttribute);
    registerSide("TwoRelations", twoRelations);
    targets.SideRatio("empty query, to its copy floor", "Side/Empty", 4);
    targets.SideRatio("one-attribute query, to its copy floor", "Side/OneAttribute", 4);
    targets.SideRatio("two relations, to its copy floor", "Side/TwoRelations", 8);
    targets.Equal("empty query: allocations", "Convert/Empty", "allocs", 1);
    targets.Equal("one-attribute query: allocations", "Convert/OneAttribute", "allocs", 1);
    targets.Equal("two relations: allocations", "Convert/TwoRelations", "allocs", 1);
    registerBind(targets, "Empty", empty, 1);
    registerBind(targets, "OneAttribute", oneAttribute);
    registerBind(targets, "TwoRelations", twoRelations);

    std::vector<std::string> chains;
    for (const std::size_t k : {10, 100, 1000, 10000}) {
        const std::string name = fmt::format("Chain/{}", k);
        const std::shared_ptr<Prepared> prepared = registerPair(name, ChainDocument(k));
        // Text, variables, and the scratch the inline conversion also takes
        // (the flags of its 1,000 entities): the names' table is made in the
        // variables' room.
        if (k == 1000) registerBind(targets, name, prepared, 3);
        targets.Ratio(fmt::format("chain k={}, to its copy floor", k), "Convert/" + name, "CopyFloor/" + name,
                      k == 10000 ? 15 : 0);
        chains.push_back("Convert/" + name);
    }
    targets.Linear("chain, time per output byte, k=10..10000", chains, "outputBytes", 1.5);

    std::vector<std::string> wides;
    for (const std::size_t k : {10, 100, 1000, 10000, 100000}) {
        const std::string name = fmt::format("Wide/{}", k);
        const std::shared_ptr<Prepared> prepared = registerPair(name, WideDocument(k));
        targets.Ratio(fmt::format("wide k={}, to its copy floor", k), "Convert/" + name, "CopyFloor/" + name,
                      k == 10000 ? 15 : 0);
        if (k == 1000) registerBind(targets, name, prepared);
        if (k == 10000) {
            benchmark::RegisterBenchmark(("RecordWalk/" + name).c_str(),
                                         [prepared](benchmark::State& state) { walkRecord(state, *prepared); });
            targets.Ratio("wide k=10000, record read alone, to copy floor", "RecordWalk/" + name,
                          "CopyFloor/" + name, 0);
        }
        wides.push_back("Convert/" + name);
    }
    targets.Linear("wide, time per output byte, k=10..100000", wides, "outputBytes", 1.5);

    benchmark::RegisterBenchmark("DecodeConvert/Cases", decodeConvertCases);
    targets.Per("decode+convert, per case document", "DecodeConvert/Cases", "documents");
}

}  // namespace bench
