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
// The names are views into the record, which outlives the list. The few
// names of ordinary records are kept in place and scanned, so that a
// conversion allocates nothing for them; beyond those, they go to the heap,
// in room made once for as many as the list expects, and are hashed.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <functional>
#include <string_view>
#include <vector>

namespace query2aql::aql::detail {

template <class Value>
class NameList {
public:
    // Without member initialisers, so that the unused places of few_ cost nothing.
    struct Entry {
        const char* data;
        std::size_t size;
        Value value;

        [[nodiscard]] std::string_view name() const { return {data, size}; }
    };

    // expected, when known, bounds the number of names: the room for them is
    // then made once.
    explicit NameList(std::size_t expected = 0) : expected_(expected) {}

    // The entry of `name`, made with a value-initialised value if it is new;
    // `inserted` tells which.
    Entry& insert(std::string_view name, bool& inserted) {
        if (many_) return many_->insert(name, inserted);
        const std::span<Entry> known = std::span(few_).first(count_);
        const auto found = std::ranges::find(known, name, &Entry::name);
        inserted = found == known.end();
        if (!inserted) return *found;
        if (count_ < few_.size()) return few_[count_++] = {name.data(), name.size(), Value{}};
        many_ = std::make_unique<Many>(known, expected_);
        return many_->insert(name, inserted);
    }
    Entry& insert(std::string_view name) {
        bool inserted = false;
        return insert(name, inserted);
    }

    // The entries in the order of their first insertion.
    [[nodiscard]] std::span<const Entry> entries() const {
        if (many_) return many_->entries;
        return std::span(few_).first(count_);
    }

private:
    // The names beyond the first few, with a hash table of their positions:
    // open addressing, a slot the position plus one, 0 an empty slot.
    struct Many {
        Many(std::span<const Entry> few, std::size_t expected) {
            const std::size_t room = std::max(expected, 2 * few.size());
            entries.reserve(room);
            slots.assign(std::bit_ceil(2 * room), 0);
            for (const Entry& entry : few) {
                bool inserted = false;
                insert(entry.name(), inserted) = entry;
            }
        }

        Entry& insert(std::string_view name, bool& inserted) {
            if (2 * (entries.size() + 1) > slots.size()) grow();
            std::size_t slot = slotOf(name);
            inserted = slots[slot] == 0;
            if (!inserted) return entries[slots[slot] - 1];
            entries.push_back({name.data(), name.size(), Value{}});
            slots[slot] = entries.size();
            return entries.back();
        }

        // The slot that holds name, or the empty one where it would go.
        [[nodiscard]] std::size_t slotOf(std::string_view name) const {
            const std::size_t mask = slots.size() - 1;
            for (std::size_t slot = std::hash<std::string_view>{}(name) & mask;; slot = (slot + 1) & mask) {
                if (slots[slot] == 0 || entries[slots[slot] - 1].name() == name) return slot;
            }
        }

        void grow() {
            slots.assign(2 * slots.size(), 0);
            for (std::size_t i = 0; i < entries.size(); ++i) slots[slotOf(entries[i].name())] = i + 1;
        }

        std::vector<Entry> entries;
        std::vector<std::size_t> slots;
    };

    std::array<Entry, 16> few_;
    std::size_t count_ = 0;
    std::size_t expected_;
    std::unique_ptr<Many> many_;  // once there are more names than few_ holds
};

}  // namespace query2aql::aql::detail
