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
// At most this many freed blocks of one size are kept.
constexpr std::size_t keptPerClass = 16;

struct FreeBlock {
    FreeBlock* next;
};

FreeBlock* freeBlocks[classCount + 1] = {};
std::size_t freeCounts[classCount + 1] = {};

// The size class that serves size bytes, or noClass for a size larger
// than the lists keep.
constexpr std::size_t noClass = 0;
constexpr std::size_t classOf(std::size_t size) {
    if (size > classCount * classStep) return noClass;
    return size == 0 ? 1 : (size + classStep - 1) / classStep;
}

// A block of size bytes' class, from its list or else a new one of the
// class's full size, so that it can serve any request of the class when it
// comes back; null when the heap cannot grow.
void* take(std::size_t size) noexcept {
    const std::size_t sizeClass = classOf(size);
    if (sizeClass == noClass) return std::malloc(size);
    if (FreeBlock* block = freeBlocks[sizeClass]) {
        freeBlocks[sizeClass] = block->next;
        --freeCounts[sizeClass];
        return block;
    }
    return std::malloc(sizeClass * classStep);
}

// Takes back a block of the given class, or lets the C library have it.
void give(void* pointer, std::size_t sizeClass) noexcept {
    if (pointer == nullptr) return;
    if (sizeClass == noClass || sizeClass > classCount || freeCounts[sizeClass] == keptPerClass) {
        std::free(pointer);
        return;
    }
    freeBlocks[sizeClass] = new (pointer) FreeBlock{freeBlocks[sizeClass]};
    ++freeCounts[sizeClass];
}

// A block freed with the size it was asked for serves that size's class, as
// take gave it. One freed without its size serves the class its usable size
// fills, which is at least what it was asked for with: no block is ever
// handed out for more than it holds.
void giveSized(void* pointer, std::size_t size) noexcept {
    give(pointer, classOf(size));
}
void giveUnsized(void* pointer) noexcept {
    if (pointer != nullptr) give(pointer, malloc_usable_size(pointer) / classStep);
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

void operator delete(void* pointer) noexcept { giveUnsized(pointer); }
void operator delete[](void* pointer) noexcept { giveUnsized(pointer); }
void operator delete(void* pointer, std::size_t size) noexcept { giveSized(pointer, size); }
void operator delete[](void* pointer, std::size_t size) noexcept { giveSized(pointer, size); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { giveUnsized(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { giveUnsized(pointer); }
