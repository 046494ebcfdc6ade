// Names in the order of their first entry, each with a value of its own:
// the WITH line's collections, bind mode's collection parameters. Internal to
// the converter.
//
//   NameList<bool> list;
//   list.insert("airports").value = true;
//   list.insert("flights");
//   list.insert("airports");  // found: the entry of the first
//   // list.entries(): airports (true), flights (false)
//
// The names are views into the record, which outlives the list, and are
// found through a hash table. The list keeps room for a few names in place,
// so that an ordinary record allocates nothing for them; beyond those it
// makes room on the heap, once for as many names as it expects, or works in
// room its caller made (roomFor), which then bounds the number of names.
// Neither copied nor moved: it points into itself.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace query2aql::aql::detail {

// A hash of every byte of the name: the chunks before its last sixteen
// bytes one at a time, then those as two chunks, overlapping when shorter,
// as chunkScan.h copies a short text.
[[nodiscard]] inline std::uint64_t hashName(std::string_view name) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15;
    const auto load = [](const char* at, std::size_t size) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, at, size);
        return chunk;
    };
    const char* at = name.data();
    std::size_t n = name.size();
    std::uint64_t hash = n;
    for (; n > 16; at += 8, n -= 8) hash = (hash ^ load(at, 8)) * multiplier;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= 8) {
        head = load(at, 8);
        tail = load(at + n - 8, 8);
    } else if (n >= 4) {
        head = load(at, 4);
        tail = load(at + n - 4, 4);
    } else if (n > 0) {
        head = static_cast<unsigned char>(at[0]) | (static_cast<unsigned char>(at[n / 2]) << 8);
        tail = static_cast<unsigned char>(at[n - 1]);
    }
    hash = (hash ^ head) * multiplier;
    hash = (hash ^ std::rotl(tail, 31)) * multiplier;
    return hash ^ (hash >> 29);
}

template <class Value>
class NameList {
public:
    // Without member initialisers, so that unused places cost nothing.
    struct Entry {
        const char* data;
        std::size_t size;
        Value value;

        [[nodiscard]] std::string_view name() const { return {data, size}; }
    };

    // The bytes of room, aligned for an Entry, that a list of up to `count`
    // names takes.
    [[nodiscard]] static constexpr std::size_t roomFor(std::size_t count) {
        return count * sizeof(Entry) + slotsFor(count) * sizeof(Slot);
    }

    // expected, when known, bounds the number of names: room for more than
    // the few kept in place is then made once.
    // Nothing is set up before the first name: many lists stay empty.
    explicit NameList(std::size_t expected = 0) : capacity_(expected) {}
    // In `room`, of roomFor(count) bytes, for at most `count` names.
    NameList(std::byte* room, std::size_t count) {
        bounded_ = true;
        useRoom(room, count);
    }
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;

    // The entry of `name`, made with a value-initialised value if it is new;
    // `inserted` tells which.
    Entry& insert(std::string_view name, bool& inserted) {
        if (slots_ == nullptr) setUp();
        Slot* slot = slotOf(name);
        inserted = *slot == 0;
        if (!inserted) return entries_[*slot - 1];
        if (count_ == capacity_) {
            // A list in its caller's room was promised no more names.
            if (bounded_) std::abort();
            makeRoom(2 * capacity_);
            slot = slotOf(name);
        }
        Entry& entry = *std::construct_at(entries_ + count_, Entry{name.data(), name.size(), Value{}});
        *slot = static_cast<Slot>(++count_);
        return entry;
    }
    Entry& insert(std::string_view name) {
        bool inserted = false;
        return insert(name, inserted);
    }

    // The entries in the order of their first insertion.
    [[nodiscard]] std::span<const Entry> entries() const { return {entries_, count_}; }

private:
    // A slot holds the position of its entry plus one, 0 when empty: open
    // addressing, at most half the slots full.
    using Slot = std::uint32_t;
    static constexpr std::size_t fewNames = 16;

    [[nodiscard]] static constexpr std::size_t slotsFor(std::size_t count) { return std::bit_ceil(2 * count); }

    // The room of a list that made none yet, for the names it expects.
    void setUp() {
        bounded_ = false;
        if (capacity_ <= fewNames) {
            useRoom(few_.data(), fewNames);
        } else {
            makeRoom(capacity_);
        }
    }

    // The entries first, then the slots.
    void useRoom(std::byte* room, std::size_t capacity) {
        entries_ = reinterpret_cast<Entry*>(room);
        capacity_ = capacity;
        slots_ = reinterpret_cast<Slot*>(room + capacity * sizeof(Entry));
        mask_ = slotsFor(capacity) - 1;
        std::fill_n(slots_, mask_ + 1, Slot{0});
    }

    // Room for `capacity` names on the heap, with the entries so far.
    void makeRoom(std::size_t capacity) {
        auto heap = std::make_unique_for_overwrite<std::byte[]>(roomFor(capacity));
        std::copy_n(entries_, count_, reinterpret_cast<Entry*>(heap.get()));
        useRoom(heap.get(), capacity);
        heap_ = std::move(heap);
        for (std::size_t i = 0; i < count_; ++i) *slotOf(entries_[i].name()) = static_cast<Slot>(i + 1);
    }

    // The slot that holds name, or the empty one where it would go.
    [[nodiscard]] Slot* slotOf(std::string_view name) const {
        for (std::size_t slot = hashName(name) & mask_;; slot = (slot + 1) & mask_) {
            if (slots_[slot] == 0 || entries_[slots_[slot] - 1].name() == name) return slots_ + slot;
        }
    }

    // Set up with the room; until then the capacity is the number of names
    // expected.
    Entry* entries_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_;
    Slot* slots_ = nullptr;
    std::size_t mask_;
    bool bounded_;
    alignas(Entry) std::array<std::byte, roomFor(fewNames)> few_;
    std::unique_ptr<std::byte[]> heap_;  // once there are more names than few_ holds
};

}  // namespace query2aql::aql::detail
