// Counting replacements of every global allocation and release function.
// Each allocation adds one call and its size to the thread's counters and
// forwards to malloc or posix_memalign; each release forwards to free.
#include "tests/support/allocations.h"

#include <cstdlib>
#include <new>

namespace {

// Constant-initialised and trivially destroyed, so that allocations before
// main and during a thread's end are counted safely.
thread_local support::Allocated allocated;
thread_local std::size_t failingSize = 0;  // 0: none fails

// nullptr when the allocation fails, on purpose or not.
void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
    ++allocated.Calls;
    allocated.Bytes += size;
    if (size != 0 && size == failingSize) return nullptr;
    if (size == 0) size = 1;  // still a distinct pointer
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (void* memory = tryAllocate(size, alignment)) return memory;
    throw std::bad_alloc();
}

constexpr std::size_t plain = alignof(std::max_align_t);

std::size_t value(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

namespace support {

Allocated AllocatedSoFar() noexcept { return allocated; }

FailingAllocations::FailingAllocations(std::size_t size) noexcept : previous_(failingSize) { failingSize = size; }

FailingAllocations::~FailingAllocations() { failingSize = previous_; }

}  // namespace support

void* operator new(std::size_t size) { return allocate(size, plain); }
void* operator new[](std::size_t size) { return allocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, value(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, value(alignment)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size, plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocate(size, value(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocate(size, value(alignment));
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
