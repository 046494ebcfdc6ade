// Placing a document's warnings: one pass for all of their key paths
// (json::KeyPositions) against a scan for one path (json::KeyPosition) and a
// scan for each path in turn, on a large document whose warnings are at its
// end, where a scan reads the whole document to reach each.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/documents.h"
#include "bench/suite.h"
#include "query2aql/json/keyPosition.h"

using namespace query2aql;

namespace bench {
namespace {

// A document and the key paths of its warnings.
struct Warned {
    std::string document;
    std::vector<std::string> paths;
};

// A chain document of about `bytes` bytes with `keys` unknown keys after all
// else, each of which the lint step warns about.
Warned warnedDocument(std::size_t bytes, std::size_t keys) {
    Warned warned{DocumentOfSize(bytes), {}};
    warned.document.pop_back();  // the closing brace
    for (std::size_t i = 0; i < keys; ++i) {
        warned.paths.push_back("extra" + std::to_string(i));
        warned.document += ",\n\"" + warned.paths.back() + "\": " + std::to_string(i);
    }
    warned.document += "}";
    return warned;
}

void report(benchmark::State& state, const Warned& warned, std::size_t paths) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(warned.document.size()));
    state.counters["paths"] = static_cast<double>(paths);
}

void onePass(benchmark::State& state, const Warned& warned) {
    const std::vector<std::string_view> paths(warned.paths.begin(), warned.paths.end());
    for (auto _ : state) benchmark::DoNotOptimize(json::KeyPositions(warned.document, paths));
    report(state, warned, paths.size());
}

void oneScan(benchmark::State& state, const Warned& warned) {
    for (auto _ : state) benchmark::DoNotOptimize(json::KeyPosition(warned.document, warned.paths.back()));
    report(state, warned, 1);
}

void oneScanEach(benchmark::State& state, const Warned& warned) {
    for (auto _ : state) {
        for (const std::string& path : warned.paths) benchmark::DoNotOptimize(json::KeyPosition(warned.document, path));
    }
    report(state, warned, warned.paths.size());
}

}  // namespace

void RegisterKeyPositionsBenchmarks(Targets& targets) {
    auto warned = std::make_shared<const Warned>(warnedDocument(std::size_t{10} << 20, 100));
    benchmark::RegisterBenchmark("KeyPositions/OnePass", [warned](benchmark::State& state) { onePass(state, *warned); });
    benchmark::RegisterBenchmark("KeyPosition/OneScan", [warned](benchmark::State& state) { oneScan(state, *warned); });
    benchmark::RegisterBenchmark("KeyPosition/OneScanEach",
                                 [warned](benchmark::State& state) { oneScanEach(state, *warned); });
    targets.Ratio("100 warnings in 10 MB placed, one pass to one scan", "KeyPositions/OnePass", "KeyPosition/OneScan",
                  2);
    targets.Ratio("100 warnings in 10 MB placed, one pass to a scan each", "KeyPositions/OnePass",
                  "KeyPosition/OneScanEach", 0);
}

}  // namespace bench
