// The benchmark families of the suite. Each registers its benchmarks with
// Google Benchmark and the targets that judge them.
#pragma once

#include <string>
#include <string_view>

#include "bench/targets.h"
#include "query2aql/entity/queryStruct.h"

namespace bench {

// Conversions of the built-in documents, chains and wide queries, each beside
// its copy floor; decoding and converting every case document.
void RegisterConversionBenchmarks(Targets& targets);

// The reader against the bare parser on the same bytes.
void RegisterReaderBenchmarks(Targets& targets);

// Placing many warnings in one pass against a scan for each.
void RegisterKeyPositionsBenchmarks(Targets& targets);

// Decodes a document the suite made; a document that does not decode is a
// fault of the suite, reported on standard error before the program stops.
[[nodiscard]] query2aql::entity::IncomingQueryJSON Decode(std::string_view document);

}  // namespace bench
