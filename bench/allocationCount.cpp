// Counting replacements of the global allocation functions. Each forwards to
// malloc or posix_memalign after adding one to the count; every release
// forwards to free. Only the benchmark program links this file.
#include "bench/allocationCount.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Zero before any constructor of a global object runs, so allocations made during static
// initialisation are counted too. A request that fails also counts.
std::uint64_t allocations = 0;

void* allocate(std::size_t size, std::size_t alignment) {
    ++allocations;
    // malloc(0) may return null, which the test below would take for exhaustion, while operator
    // new must give a non-null pointer even for size zero.
    if (size == 0) size = 1;
    void* memory = nullptr;
    // malloc aligns only up to max_align_t. A stricter alignment is a larger power of two, hence
    // also the multiple of the pointer size that posix_memalign demands.
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else if (posix_memalign(&memory, alignment, size) != 0) {
        // posix_memalign reports failure by its result, not reliably through the pointer, so null
        // is set here for the one test that serves both branches.
        memory = nullptr;
    }
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

// The nothrow forms must report failure as null. An exception leaving this noexcept function would
// end the program.
void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Equal to the limit in allocate, not above it, so requests with this alignment take the malloc
// branch.
constexpr std::size_t plain = alignof(std::max_align_t);

}  // namespace

namespace bench {

std::uint64_t Allocations() noexcept { return allocations; }

}  // namespace bench

void* operator new(std::size_t size) { return allocate(size, plain); }
void* operator new[](std::size_t size) { return allocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size, plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocate(size, static_cast<std::size_t>(alignment));
}

// free accepts blocks from malloc and posix_memalign alike, and ignores null, so every form below
// can disregard size and alignment.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
// The nothrow forms run when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
