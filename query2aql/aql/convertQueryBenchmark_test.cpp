// The built-in conversion benchmarks. Each call decodes its case's document
// once, resets the timer and converts the same record N times, dropping every
// result, so only the conversions and their allocations are measured.
#include "query2aql/aql/convertQueryBenchmark_test.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"
#include "query2aql/json/unmarshal.h"

namespace query2aql::aql {
namespace {

void benchmarkConversion(testkit::B& b, std::string_view document) {
    Service service = NewService();
    std::vector<char> query(document.begin(), document.end());
    entity::IncomingQueryJSON JSONQuery{};
    (void)json::Unmarshal(std::string_view(query.data(), query.size()), JSONQuery);
    b.ResetTimer();
    for (int64_t i = 0; i < b.N; ++i) {
        (void)service.ConvertQuery(JSONQuery);
    }
}

}  // namespace

void BenchmarkConvertEmptyQuery(testkit::B& b) { benchmarkConversion(b, emptyQueryDocument); }

void BenchmarkConvertOneAttributeQuery(testkit::B& b) {
    benchmarkConversion(b, entityOneAttributeQueryDocument);
}

void BenchmarkConvertTwoRelationQuery(testkit::B& b) { benchmarkConversion(b, twoRelationsDocument); }

}  // namespace query2aql::aql
