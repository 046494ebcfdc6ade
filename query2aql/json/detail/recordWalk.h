// The reader's walk over a parsed document into a record, made from the
// record's tables (entity/detail/recordFields.h), for either source of parsed
// values: the parser's tree (treeRead.cpp) or its one pass without a tree
// (onePassRead.cpp).
//
//   TreeSource source(...);
//   Given<entity::IncomingQueryJSON> given;
//   if (RecordWalk(source).Read(source.Root(), query, given)) ...
//
// The walk decides what each member takes from its type: a text, an integer,
// a list of integers or of records, or a nested record. A source decides how
// an object's keys are found and matched, how a list is stepped through, and
// what a value of the wrong kind makes; each step returns the source's Next,
// which converts to false on a fault.
//
//   class Source {
//       using Value = ...;  // a value of the document
//       using Next = ...;   // what a read of a value returns: false on a fault
//       // Reads an object's fields, handing each known one to
//       // onField(index, value); the index is an int, or a
//       // std::integral_constant where the field is known at compile time.
//       // seen: the fields given, one bit each, empty on entry.
//       template <std::size_t N, class OnField>
//       Next Object(Value, const KeyTable<N>&, unsigned& seen, OnField&&);
//       template <class T, class ReadOne>  // ReadOne: Next (Value, T&)
//       Next List(Value, std::vector<T>&, ReadOne&&);
//       Next Text(Value, std::string&);
//       Next Integer(Value, std::int64_t&);
//   };
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "query2aql/entity/detail/recordFields.h"
#include "query2aql/entity/queryStruct.h"
#include "query2aql/json/detail/keyMatch.h"

namespace query2aql::json::detail {

using entity::detail::Record;

// The keys of T's fields, in the order of its table.
template <Record T>
inline constexpr KeyTable<entity::detail::fieldCount<T>> keysOf = [] {
    std::array<FieldKey, entity::detail::fieldCount<T>> keys{};
    entity::detail::ForEachField<T>(
        [&](const auto& field, auto index) { keys[index] = {field.name, field.spelling}; });
    return KeyTable(keys);
}();

constexpr unsigned Bit(std::size_t field) { return 1u << field; }

// Which fields of a record a document gave, and of each record nested in it.
template <class T>
struct Given;

// Members that are no record give nothing beyond their own bit.
struct NoNestedFields {};
template <class M>
struct GivenOfMember {
    using type = NoNestedFields;
};
template <Record M>
struct GivenOfMember<M> {
    using type = Given<M>;
};

template <class T, class Rows>
struct GivenNested;
template <class T, std::size_t... I>
struct GivenNested<T, std::index_sequence<I...>> {
    using type = std::tuple<typename GivenOfMember<entity::detail::MemberType<T, I>>::type...>;
};

template <class T>
struct Given {
    static_assert(entity::detail::fieldCount<T> <= 32, "one bit per field");
    unsigned fields = 0;  // bit i: the document gave row i's key
    typename GivenNested<T, std::make_index_sequence<entity::detail::fieldCount<T>>>::type nested{};
};

// Fills records from a source's values.
template <class Source>
class RecordWalk {
public:
    using Value = typename Source::Value;
    using Next = typename Source::Next;

    explicit RecordWalk(Source& source) : source_(source) {}

    // Reads value, an object, into out, noting in given which of its fields,
    // and of the records nested in it, the document gave.
    template <Record T>
    Next Read(Value value, T& out, Given<T>& given) {
        return fields(value, out, given.fields, &given);
    }

private:
    template <class T, class G>
    Next fields(Value value, T& out, unsigned& seen, G* given) {
        constexpr std::size_t count = entity::detail::fieldCount<T>;
        return source_.Object(value, keysOf<T>, seen, [&](auto field, Value item) -> Next {
            if constexpr (std::is_integral_v<decltype(field)>) {
                Next next{};
                [&]<std::size_t... I>(std::index_sequence<I...>) {
                    (void)((field == static_cast<int>(I) && (next = row<I>(item, out, given), true)) || ...);
                }(std::make_index_sequence<count>{});
                return next;
            } else {
                return row<static_cast<std::size_t>(decltype(field)::value)>(item, out, given);
            }
        });
    }

    // Row I of out's table. A nested record outside any list notes its own
    // given fields; within a list, a record is replaced whole, and no note is
    // needed.
    template <std::size_t I, class T, class G>
    Next row(Value item, T& out, G* given) {
        auto& member = out.*(entity::detail::fieldAt<T, I>.member);
        if constexpr (!std::is_same_v<G, void> && Record<std::remove_reference_t<decltype(member)>>) {
            auto& nested = std::get<I>(given->nested);
            return fields(item, member, nested.fields, &nested);
        } else {
            return value(item, member);
        }
    }

    Next value(Value item, std::string& out) { return source_.Text(item, out); }
    Next value(Value item, std::int64_t& out) { return source_.Integer(item, out); }
    template <class T>
    Next value(Value item, std::vector<T>& out) {
        return source_.List(item, out, [this](Value one, T& into) { return value(one, into); });
    }
    template <Record T>
    Next value(Value item, T& out) {
        unsigned seen = 0;
        return fields(item, out, seen, static_cast<void*>(nullptr));
    }

    Source& source_;
};

// The heap a record may still take while it is read: the items of each list
// and each text too long for a string's own room count. A read stops at the
// list or text that would take more than is left.
class HeapBudget {
public:
    explicit HeapBudget(std::size_t bytes) : total_(bytes), left_(bytes) {}

    // Takes the room of a list of count items; false when it is not left.
    template <class T>
    [[nodiscard]] bool SpendList(std::size_t count) {
        return spend(count * sizeof(T));
    }
    // Takes the room of a text of length bytes; false when it is not left.
    [[nodiscard]] bool SpendText(std::size_t length) {
        return length <= std::string().capacity() || spend(length + 1);
    }
    [[nodiscard]] std::size_t Total() const { return total_; }

private:
    bool spend(std::size_t bytes) {
        if (bytes > left_) return false;
        left_ -= bytes;
        return true;
    }

    std::size_t total_;
    std::size_t left_;
};

// Moves the fields of decoded that the document gave into query, leaving the
// others as they were; a given record is moved field by field.
template <Record T>
void MoveGiven(T& decoded, const Given<T>& given, T& query) {
    entity::detail::ForEachField<T>([&](const auto& field, auto index) {
        if (!(given.fields & Bit(index))) return;
        auto& to = query.*field.member;
        auto& from = decoded.*field.member;
        if constexpr (Record<std::remove_reference_t<decltype(to)>>) {
            MoveGiven(from, std::get<decltype(index)::value>(given.nested), to);
        } else {
            to = std::move(from);
        }
    });
}

// Whether a record holds nothing: every text and list empty, every number
// 0, whatever room its texts and lists keep. Filled in place, such a record
// ends as a new one filled would, and made new again it holds what it held.
inline bool IsEmpty(const std::string& text) { return text.empty(); }
inline bool IsEmpty(std::int64_t integer) { return integer == 0; }
template <class T>
bool IsEmpty(const std::vector<T>& list) {
    return list.empty();
}
template <Record T>
bool IsEmpty(const T& record) {
    bool empty = true;
    entity::detail::ForEachField<T>([&](const auto& field, auto) { empty = empty && IsEmpty(record.*field.member); });
    return empty;
}

// Makes a record hold nothing, keeping the room of its own texts and lists
// (not that of the items its lists held) for the next read.
inline void Empty(std::string& text) { text.clear(); }
inline void Empty(std::int64_t& integer) { integer = 0; }
template <class T>
void Empty(std::vector<T>& list) {
    list.clear();
}
template <Record T>
void Empty(T& record) {
    entity::detail::ForEachField<T>([&](const auto& field, auto) { Empty(record.*field.member); });
}

}  // namespace query2aql::json::detail
