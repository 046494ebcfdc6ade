// Counting replacements of every global allocation and release function.
// Each allocation adds one call and its size to the runner's counters and
// forwards to malloc (or aligned_alloc); each release forwards to free.
// Linked into check programs only, so that -test.benchmem reports figures
// that were really counted.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "testkit/allocs.h"

namespace {

void count(std::size_t size) noexcept {
    auto& counters = testkit::detail::allocationCounters;
    counters.Allocations.fetch_add(1, std::memory_order_relaxed);
    counters.Bytes.fetch_add(size, std::memory_order_relaxed);
}

// One try at allocating, nullptr on failure; zero bytes still give a
// distinct pointer.
void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

// The allocation loop every throwing form shares: ask the new-handler for
// room until it gives up, then report bad_alloc, as the standard forms do.
void* allocate(std::size_t size, std::size_t alignment) {
    count(size);
    for (;;) {
        if (void* p = tryAllocate(size, alignment)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

constexpr std::size_t defaultAlignment = alignof(std::max_align_t);

std::size_t value(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

void* operator new(std::size_t size) { return allocate(size, defaultAlignment); }
void* operator new[](std::size_t size) { return allocate(size, defaultAlignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, defaultAlignment); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, defaultAlignment); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, value(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, value(alignment)); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, value(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, value(alignment));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
