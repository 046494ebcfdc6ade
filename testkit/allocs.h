// Allocation counters for benchmark figures. The counting replacements of
// the global allocation functions (allocs.cpp, linked into check programs
// on purpose) add to them; a program without the replacements reads zeros.
// The counters only grow: a benchmark reads them when its timer starts and
// stops and keeps the difference.
//
// Internal header of the runner. The counters are atomic and may be touched
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace testkit::detail {

struct AllocationCounters {
    std::atomic<uint64_t> Allocations{0};  // calls of an allocation function
    std::atomic<uint64_t> Bytes{0};        // bytes asked for by those calls
};

// The one set of counters of the program, constant-initialised so that
// allocations before main are counted safely.
extern AllocationCounters allocationCounters;

}  // namespace testkit::detail
