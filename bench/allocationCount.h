// Counts the program's heap allocations, for benchmarks that report how many
// a step makes. allocationCount.cpp replaces the global allocation functions
// of the benchmark program; nothing else links it.
//
//   const std::uint64_t before = bench::Allocations();
//   run();
//   const std::uint64_t made = bench::Allocations() - before;
//
// The count is a plain integer, not atomic: the benchmarks run on one thread,
// and an atomic add on every allocation would tilt the figures against the
// code that allocates.
#pragma once

#include <cstdint>

namespace bench {

// Calls of the global allocation functions since the program began.
[[nodiscard]] std::uint64_t Allocations() noexcept;

}  // namespace bench
