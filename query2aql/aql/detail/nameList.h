// Names in the order of their first entry, each with a value of its own:
// the WITH line's collections, bind mode's collection parameters. Internal to
// the converter.
//
//   NameList<bool> list(3);
//   list.insert("airports").value = true;
//   list.insert("flights");
//   list.insert("airports");  // found: the entry of the first
//   // list.entries(): airports (true), flights (false)
//
// The names are views into the record, which outlives the list. A list for
// a few names is searched in order, a longer one through a hash table. The
// number of names is bounded when the list is made, so that its room is made
// once: in place for the few names of an ordinary record, which then
// allocates nothing for them; on the heap beyond those; or in room its caller
// made (roomFor). Neither copied nor moved: it points into itself.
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

// A hash of every byte of a name, for the slots of a NameList: the chunks
// before its last sixteen bytes one at a time, then those as two chunks,
// overlapping when shorter. Taken in line, it costs a collection name a few
// multiplications, where the library's string hash is a call that walks the
// bytes for longer texts than names are.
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
        head = std::uint64_t{static_cast<unsigned char>(at[0])} |
               (std::uint64_t{static_cast<unsigned char>(at[n / 2])} << 8);
        tail = std::uint64_t{static_cast<unsigned char>(at[n - 1])};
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
        return count * sizeof(Entry) + (hashed(count) ? slotsFor(count) * sizeof(Slot) : 0);
    }

    // For at most `count` names. Nothing is set up before the first name:
    // many lists stay empty.
    explicit NameList(std::size_t count) : capacity_(count) {}
    // In `room`, of roomFor(count) bytes, for at most `count` names.
    NameList(std::byte* room, std::size_t count) : capacity_(count), room_(room) {}
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;

    // The entry of `name`, made with a value-initialised value if it is new;
    // `inserted` tells which.
    Entry& insert(std::string_view name, bool& inserted) {
        if (entries_ == nullptr) setUp();
        if (!hashed(capacity_)) {
            Entry* const end = entries_ + count_;
            Entry* const found = std::ranges::find(entries_, end, name, &Entry::name);
            inserted = found == end;
            return inserted ? add(name) : *found;
        }
        Slot* const slot = slotOf(name);
        inserted = *slot == 0;
        if (!inserted) return entries_[*slot - 1];
        Entry& entry = add(name);
        *slot = static_cast<Slot>(count_);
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

    // A list of a few names is searched in order, without a table: most
    // records name one to three collections.
    static constexpr std::size_t searchedNames = 8;
    [[nodiscard]] static constexpr bool hashed(std::size_t capacity) { return capacity > searchedNames; }
    [[nodiscard]] static constexpr std::size_t slotsFor(std::size_t count) { return std::bit_ceil(2 * count); }

    Entry& add(std::string_view name) {
        // The list was promised no more names.
        if (count_ == capacity_) std::abort();
        return *std::construct_at(entries_ + count_++, Entry{name.data(), name.size(), Value{}});
    }

    // The room of the names promised: the caller's, in place or on the heap.
    void setUp() {
        if (room_ != nullptr) {
            useRoom(room_, capacity_);
        } else if (capacity_ <= fewNames) {
            useRoom(few_.data(), capacity_);
        } else {
            heap_ = std::make_unique_for_overwrite<std::byte[]>(roomFor(capacity_));
            useRoom(heap_.get(), capacity_);
        }
    }

    // The entries first, then the slots.
    void useRoom(std::byte* room, std::size_t capacity) {
        entries_ = reinterpret_cast<Entry*>(room);
        capacity_ = capacity;
        if (!hashed(capacity)) return;
        slots_ = reinterpret_cast<Slot*>(room + capacity * sizeof(Entry));
        mask_ = slotsFor(capacity) - 1;
        std::fill_n(slots_, mask_ + 1, Slot{0});
    }

    // The slot that holds name, or the empty one where it would go.
    [[nodiscard]] Slot* slotOf(std::string_view name) const {
        for (std::size_t slot = hashName(name) & mask_;; slot = (slot + 1) & mask_) {
            if (slots_[slot] == 0 || entries_[slots_[slot] - 1].name() == name) return slots_ + slot;
        }
    }

    // Set up with the room: entries_ is null until then.
    Entry* entries_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_;
    Slot* slots_;
    std::size_t mask_;
    std::byte* room_ = nullptr;  // the caller's
    alignas(Entry) std::array<std::byte, roomFor(fewNames)> few_;
    std::unique_ptr<std::byte[]> heap_;  // for more names than few_ holds
};

}  // namespace query2aql::aql::detail
