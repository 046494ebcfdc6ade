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
// conversion allocates nothing for them; beyond those, they go to the heap
// and are hashed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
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

    // The entry of `name`, made with a value-initialised value if it is new;
    // `inserted` tells which.
    Entry& insert(std::string_view name, bool& inserted) {
        inserted = false;
        if (many_) return insertIntoMany(name, inserted);
        const std::span<Entry> known = std::span(few_).first(count_);
        const auto found = std::ranges::find(known, name, &Entry::name);
        if (found != known.end()) return *found;
        inserted = true;
        if (count_ < few_.size()) return few_[count_++] = {name.data(), name.size(), Value{}};
        many_ = std::make_unique<Many>(known);
        return insertIntoMany(name, inserted);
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
    // The names beyond the first few, with an index from name to position.
    struct Many {
        explicit Many(std::span<const Entry> few) : entries(few.begin(), few.end()) {
            for (std::size_t i = 0; i < entries.size(); ++i) positions.emplace(entries[i].name(), i);
        }
        std::vector<Entry> entries;
        std::unordered_map<std::string_view, std::size_t> positions;
    };

    Entry& insertIntoMany(std::string_view name, bool& inserted) {
        const auto [position, isNew] = many_->positions.try_emplace(name, many_->entries.size());
        if (isNew) many_->entries.push_back({name.data(), name.size(), Value{}});
        inserted = isNew;
        return many_->entries[position->second];
    }

    std::array<Entry, 16> few_;
    std::size_t count_ = 0;
    std::unique_ptr<Many> many_;  // once there are more names than few_ holds
};

}  // namespace query2aql::aql::detail
