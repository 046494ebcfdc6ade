// The allocation counter: every form of the global allocation functions is
// counted, on the calling thread alone, and an allocation of the failing
// size fails in each form.
#include "tests/support/allocations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <thread>

namespace {

struct alignas(64) Aligned {
    char bytes[64];
};

// Where each allocation is stored on its way to its release, so that none
// is optimised away.
void* volatile kept = nullptr;

TEST(Allocations, CountsEveryFormOnTheCallingThread) {
    const struct {
        const char* name;
        void (*allocate)();
        std::uint64_t bytes;
    } rows[] = {
        {"plain", [] { kept = new char; delete static_cast<char*>(kept); }, 1},
        {"array", [] { kept = new char[10]; delete[] static_cast<char*>(kept); }, 10},
        {"nothrow", [] { kept = new (std::nothrow) int; delete static_cast<int*>(kept); }, sizeof(int)},
        {"aligned", [] { kept = new Aligned; delete static_cast<Aligned*>(kept); }, sizeof(Aligned)},
    };
    for (const auto& row : rows) {
        const support::AllocationCount count;
        row.allocate();
        EXPECT_EQ(count.Calls(), 1u) << row.name;
        EXPECT_EQ(count.Bytes(), row.bytes) << row.name;
    }
    // Starting a thread allocates its state here; what it allocates itself is its own.
    const support::AllocationCount count;
    std::thread([] { kept = new int; delete static_cast<int*>(kept); }).join();
    EXPECT_EQ(count.Calls(), 1u);
}

TEST(Allocations, TheFailingSizeFails) {
    {
        const support::FailingAllocations failing(48);
        EXPECT_THROW(kept = new char[48], std::bad_alloc);
        kept = new (std::nothrow) char[48];
        EXPECT_EQ(kept, nullptr);
        kept = new char[47];
        delete[] static_cast<char*>(kept);
    }
    kept = new char[48];
    delete[] static_cast<char*>(kept);
}

}  // namespace
