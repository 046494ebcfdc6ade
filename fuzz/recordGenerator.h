// A byte-driven generator of query records: every byte the fuzzer hands in
// steers one choice, so mutating the bytes mutates the record, and the
// converter sees deep and odd records rather than parse errors.
//
//   FuzzedDataProvider bytes(data, size);
//   query2aql::entity::IncomingQueryJSON query = fuzzkit::GenerateRecord(bytes);
//
// The choices lean on the edges that matter: indices around -4 .. n+1 and at
// the 64-bit limits; names and values with quotes, backticks, backslashes,
// blanks, line feeds, points, reserved words, leading zeros, invalid UTF-8
// and NULs; every data type and match type, also in the wrong case;
// modifiers of every shape. Most records are small; a few are wide. The
// record is filled by its tables (entity/detail/recordFields.h): a field with
// no choice of its own below gets a value by its kind.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "query2aql/entity/detail/recordFields.h"
#include "query2aql/entity/queryStruct.h"

namespace fuzzkit {

class RecordGenerator {
public:
    explicit RecordGenerator(FuzzedDataProvider& bytes) : bytes_(bytes) {}

    query2aql::entity::IncomingQueryJSON record() {
        // Spent bytes read as zeros, so the rare wide choice sits at the top.
        const bool wide = bytes_.ConsumeIntegralInRange<int>(0, 31) == 31;
        maxItems_ = wide ? 300 : 6;
        // The counts come first: the indices anywhere in the record lean on them.
        entities_ = count(maxItems_);
        relations_ = count(maxItems_);
        query2aql::entity::IncomingQueryJSON q;
        fill(q);
        return q;
    }

private:
    using Query = query2aql::entity::IncomingQueryJSON;
    using Return = query2aql::entity::QueryReturnStruct;
    using Relation = query2aql::entity::QueryRelationStruct;
    using Constraint = query2aql::entity::QueryConstraintStruct;
    using Modifier = query2aql::entity::QueryModifierStruct;

    // Every field of the record in the order of its table, each by choose.
    template <query2aql::entity::detail::Record T>
    void fill(T& record) {
        query2aql::entity::detail::ForEachField<T>([&](const auto&, auto index) {
            constexpr auto member = query2aql::entity::detail::fieldAt<T, decltype(index)::value>.member;
            choose<member>(record.*member, record);
        });
    }

    template <auto A, auto B>
    static constexpr bool is() {
        if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
            return A == B;
        } else {
            return false;
        }
    }

    // A value for the field Member of record: the fields below whose values
    // mean something get values that lean on those meanings; every other
    // field one by its kind.
    template <auto Member, class V, class R>
    void choose(V& v, const R& record) {
        if constexpr (is<Member, &Query::DatabaseName>()) {
            if (pick(4) == 0) v = text();
        } else if constexpr (is<Member, &Query::Entities>()) {
            v.resize(entities_);
            for (auto& e : v) fill(e);
        } else if constexpr (is<Member, &Query::Relations>()) {
            v.resize(relations_);
            for (auto& r : v) fill(r);
        } else if constexpr (is<Member, &Query::Limit>()) {
            v = pick(3) == 0 ? -1 : smallInteger();
        } else if constexpr (is<Member, &Query::Modifiers>()) {
            v.resize(count(2));
            for (auto& m : v) fill(m);
        } else if constexpr (is<Member, &Return::Entities>()) {
            v.resize(count(maxItems_));
            for (auto& i : v) i = pick(8) == 0 ? index(entities_) : inRange(entities_);
        } else if constexpr (is<Member, &Return::Relations>()) {
            v.resize(count(4));
            for (auto& i : v) i = pick(8) == 0 ? index(relations_) : inRange(relations_);
        } else if constexpr (is<Member, &Relation::EntityFrom>() || is<Member, &Relation::EntityTo>()) {
            v = index(entities_);
        } else if constexpr (is<Member, &Constraint::Value>()) {
            v = value();
        } else if constexpr (is<Member, &Constraint::DataType>()) {
            static constexpr std::string_view dataTypes[] = {"string", "int", "text", "number",
                                                             "bool",   "String", "INT", ""};
            v = pick(16) == 0 ? text() : std::string(dataTypes[pick(std::size(dataTypes))]);
        } else if constexpr (is<Member, &Constraint::MatchType>()) {
            static constexpr std::string_view matchTypes[] = {"NEQ", "GT",    "LT",  "GET",      "LET",
                                                              "contains", "excludes", "EQ", "exact", "",
                                                              "neq", "Contains"};
            v = pick(16) == 0 ? text() : std::string(matchTypes[pick(std::size(matchTypes))]);
        } else if constexpr (is<Member, &Modifier::Type>()) {
            static constexpr std::string_view types[] = {"COUNT", "SUM", "AVG", "count", "", "MAX"};
            v = pick(4) == 0 ? text() : std::string(types[pick(std::size(types))]);
        } else if constexpr (is<Member, &Modifier::SelectedType>()) {
            static constexpr std::string_view selected[] = {"entity", "relation", "Entity", ""};
            v = selected[pick(std::size(selected))];
        } else if constexpr (is<Member, &Modifier::SelectedTypeID>()) {
            v = index(record.SelectedType == "entity" ? entities_ : relations_);
        } else if constexpr (is<Member, &Modifier::AttributeIndex>()) {
            v = pick(3) == 0 ? -1 : index(4);
        } else {
            byKind(v);
        }
    }

    void byKind(std::string& v) { v = text(); }
    void byKind(std::int64_t& v) { v = smallInteger(); }
    template <query2aql::entity::detail::Record T>
    void byKind(T& v) {
        fill(v);
    }
    template <class Item>
    void byKind(std::vector<Item>& v) {
        v.resize(count(5));
        for (auto& item : v) byKind(item);
    }

    std::size_t pick(std::size_t n) { return bytes_.ConsumeIntegralInRange<std::size_t>(0, n - 1); }

    std::size_t count(std::size_t most) {
        // Small counts most of the time, the largest now and then.
        return pick(16) == 15 ? most : pick(std::min<std::size_t>(most, 4) + 1);
    }

    // Mostly a valid index, else one of the edges around it.
    std::int64_t index(std::size_t size) {
        const auto n = static_cast<std::int64_t>(size);
        switch (pick(10)) {
            case 0: return -1;
            case 1: return -2 - static_cast<std::int64_t>(pick(3));
            case 2: return n;
            case 3: return n + 1;
            case 4: return std::numeric_limits<std::int64_t>::min();
            case 5: return std::numeric_limits<std::int64_t>::max();
            default: return inRange(size);
        }
    }

    std::int64_t inRange(std::size_t size) {
        return size == 0 ? -1 : static_cast<std::int64_t>(pick(size));
    }

    std::int64_t smallInteger() {
        switch (pick(8)) {
            case 0: return std::numeric_limits<std::int64_t>::min();
            case 1: return std::numeric_limits<std::int64_t>::max();
            case 2: return bytes_.ConsumeIntegral<std::int64_t>();
            default: return bytes_.ConsumeIntegralInRange<std::int64_t>(-2, 10);
        }
    }

    // Pieces that names and values are glued from.
    std::string piece() {
        static constexpr std::string_view pieces[] = {
            "a",     "Day",   "x",       "_key",  "_",     "__",   "_1",    "1a",   ".",     "..",
            "a.b",   "filter", "FILTER", "Return", "with", "IN",   "my-coll", " ",  "`",     "\\",
            "\"",    "\n",    "\t",      "\r",    "%",     "'",    "()",    "\xc3\xa9", "\xf0\x9f\x98\x80",
            "\x80",  "\xff",  "\xc3",    "\xed\xa0\x80",   std::string_view("\0", 1), "007", "0",  "-1",
            "1.5",   "01.5",  "-",       "1.",    ".5",    "true", "false", "TRUE", "null", "9223372036854775808",
            "1e5",   "${x}",  "/*",      "*/",    "//",    "#",    "[*]",   ",",    ";",    "LIKE"};
        if (pick(8) == 0) return bytes_.ConsumeRandomLengthString(12);
        return std::string(pieces[pick(std::size(pieces))]);
    }

    // Empty now and then, else one to four pieces.
    std::string text() {
        std::string out;
        const std::size_t n = pick(5);
        for (std::size_t i = 0; i < n; ++i) out += piece();
        return out;
    }

    std::string value() {
        switch (pick(6)) {
            case 0: return std::to_string(bytes_.ConsumeIntegral<std::int64_t>());
            case 1: return std::to_string(bytes_.ConsumeIntegralInRange<int>(-100, 100));
            default: return text();
        }
    }

    FuzzedDataProvider& bytes_;
    std::size_t maxItems_ = 0;
    std::size_t entities_ = 0;
    std::size_t relations_ = 0;
};

inline query2aql::entity::IncomingQueryJSON GenerateRecord(FuzzedDataProvider& bytes) { return RecordGenerator(bytes).record(); }

}  // namespace fuzzkit
