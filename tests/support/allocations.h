// Counts the heap allocations a piece of code makes, and makes an allocation
// fail on purpose, for tests and benchmarks that bound what a call
// allocates. allocations.cpp replaces the global allocation functions; a
// program that counts links it (target test_support_allocations), and no
// other program does.
//
//   support::AllocationCount count;
//   const auto text = service.ConvertQuery(record);
//   EXPECT_EQ(count.Calls(), 1u);
//
// Every count is the calling thread's own: a plain add to a thread-local
// counter, so that counting neither races with other threads nor weighs on
// the code it counts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {

// What the calling thread has allocated since it began.
struct Allocated {
    std::uint64_t Calls = 0;  // calls of a global allocation function
    std::uint64_t Bytes = 0;  // bytes those calls asked for
};
[[nodiscard]] Allocated AllocatedSoFar() noexcept;

// The calling thread's allocations from the count's construction on.
class AllocationCount {
public:
    AllocationCount() noexcept : start_(AllocatedSoFar()) {}
    [[nodiscard]] std::uint64_t Calls() const noexcept { return AllocatedSoFar().Calls - start_.Calls; }
    [[nodiscard]] std::uint64_t Bytes() const noexcept { return AllocatedSoFar().Bytes - start_.Bytes; }

private:
    Allocated start_;
};

// While it lives, every allocation of exactly `size` bytes by the calling
// thread fails as when memory runs out: the throwing forms throw
// std::bad_alloc, the nothrow forms return nullptr. Restores the size it
// replaced.
class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t size) noexcept;
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

private:
    std::size_t previous_;
};

}  // namespace support
