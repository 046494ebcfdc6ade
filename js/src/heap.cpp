// The module's operator new and delete: the C library's allocator, with the
// small blocks that a conversion frees kept by size for the next one.
//
// A conversion makes and frees many small blocks (the record's texts and
// lists, the warnings, the query's parts), the same sizes from one document
// to the next. The WebAssembly C library's allocator has no cache of its
// own in front of it as native ones have, and merges every freed block with
// its neighbours at once, so that the next conversion splits them again;
// the lists below hand a freed block back as it was. Each list holds a
// bounded number of blocks, so what they keep from the heap stays small
// whatever the documents.
//
// The lists are per module, which has one thread.
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// Blocks are sorted into sizes that are multiples of this many bytes, up to
// classCount of them; larger ones go straight to the C library.
constexpr std::size_t classStep = 16;
constexpr std::size_t classCount = 32;
// At most this many freed blocks of one size are kept (256 KB in all at most).
constexpr std::size_t keptPerClass = 16;

struct FreeBlock {
    FreeBlock* next;
};

FreeBlock* freeBlocks[classCount + 1] = {};
std::size_t freeCounts[classCount + 1] = {};

// A block of the given size class, from its list or else a new one of the
// class's full size, so that it can serve any request of the class when it
// comes back; null when the heap cannot grow.
void* take(std::size_t size) noexcept {
    const std::size_t sizeClass = size == 0 ? 1 : (size + classStep - 1) / classStep;
    if (sizeClass > classCount) return std::malloc(size);
    if (FreeBlock* block = freeBlocks[sizeClass]) {
        freeBlocks[sizeClass] = block->next;
        --freeCounts[sizeClass];
        return block;
    }
    return std::malloc(sizeClass * classStep);
}

// The class a block serves is read off its usable size, which is at least
// what it was asked for with: it is never handed out for more than it holds.
void give(void* pointer) noexcept {
    if (pointer == nullptr) return;
    const std::size_t sizeClass = malloc_usable_size(pointer) / classStep;
    if (sizeClass == 0 || sizeClass > classCount || freeCounts[sizeClass] == keptPerClass) {
        std::free(pointer);
        return;
    }
    freeBlocks[sizeClass] = new (pointer) FreeBlock{freeBlocks[sizeClass]};
    ++freeCounts[sizeClass];
}

// Out of memory traps, as the C++ library's own operator new does without
// exceptions: the ES module then starts a fresh instance.
void* takeOrTrap(std::size_t size) {
    void* block = take(size);
    if (block == nullptr) __builtin_trap();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return takeOrTrap(size); }
void* operator new[](std::size_t size) { return takeOrTrap(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }

void operator delete(void* pointer) noexcept { give(pointer); }
void operator delete[](void* pointer) noexcept { give(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { give(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { give(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { give(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { give(pointer); }
