// The built-in conversion benchmarks: ConvertQuery again and again on a
// record decoded once.
#pragma once

#include "testkit/testing.h"

namespace query2aql::aql {

void BenchmarkConvertEmptyQuery(testkit::B& b);
void BenchmarkConvertOneAttributeQuery(testkit::B& b);
void BenchmarkConvertTwoRelationQuery(testkit::B& b);

}  // namespace query2aql::aql
