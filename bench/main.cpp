// The benchmark suite: every family, then the table of targets.
//
//   build/query2aql.bench                       # the whole suite and its table
//   build/query2aql.bench --benchmark_filter=Chain
//
// Google Benchmark's options all apply; the table judges the figures of this
// one run and leaves out targets whose benchmarks were filtered away. The
// exit status is 0 whatever the figures: the table tells, it does not fail.
#include <benchmark/benchmark.h>

#include "bench/suite.h"
#include "bench/targets.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    bench::Targets targets;
    bench::RegisterConversionBenchmarks(targets);
    bench::RegisterReaderBenchmarks(targets);
    bench::RegisterKeyPositionsBenchmarks(targets);
    bench::Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    (void)targets.Print(recorder);
    return 0;
}
