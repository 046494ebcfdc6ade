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
// modifiers of every shape. Most records are small; a few are wide.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"

namespace fuzzkit {

class RecordGenerator {
public:
    explicit RecordGenerator(FuzzedDataProvider& bytes) : bytes_(bytes) {}

    query2aql::entity::IncomingQueryJSON record() {
        query2aql::entity::IncomingQueryJSON q;
        // Spent bytes read as zeros, so the rare wide choice sits at the top.
        const bool wide = bytes_.ConsumeIntegralInRange<int>(0, 31) == 31;
        const std::size_t maxItems = wide ? 300 : 6;
        if (pick(4) == 0) q.DatabaseName = text();
        q.Entities.resize(count(maxItems));
        for (auto& e : q.Entities) {
            e.Type = text();
            e.Constraints = constraints();
        }
        entities_ = q.Entities.size();
        q.Relations.resize(count(maxItems));
        relations_ = q.Relations.size();
        for (auto& r : q.Relations) {
            r.Type = text();
            r.EntityFrom = index(entities_);
            r.EntityTo = index(entities_);
            r.Depth.Min = smallInteger();
            r.Depth.Max = smallInteger();
            r.Constraints = constraints();
        }
        q.Return.Entities.resize(count(maxItems));
        for (auto& i : q.Return.Entities) i = pick(8) == 0 ? index(entities_) : inRange(entities_);
        q.Return.Relations.resize(count(4));
        for (auto& i : q.Return.Relations) i = pick(8) == 0 ? index(relations_) : inRange(relations_);
        q.Limit = pick(3) == 0 ? -1 : smallInteger();
        q.Modifiers.resize(count(2));
        for (auto& m : q.Modifiers) {
            static constexpr std::string_view types[] = {"COUNT", "SUM", "AVG", "count", "", "MAX"};
            m.Type = pick(4) == 0 ? text() : std::string(types[pick(std::size(types))]);
            static constexpr std::string_view selected[] = {"entity", "relation", "Entity", ""};
            m.SelectedType = selected[pick(std::size(selected))];
            m.SelectedTypeID = index(m.SelectedType == "entity" ? entities_ : relations_);
            m.AttributeIndex = pick(3) == 0 ? -1 : index(4);
        }
        return q;
    }

private:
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

    std::vector<query2aql::entity::QueryConstraintStruct> constraints() {
        std::vector<query2aql::entity::QueryConstraintStruct> list(count(5));
        for (auto& c : list) {
            c.Attribute = text();
            c.Value = value();
            static constexpr std::string_view dataTypes[] = {"string", "int",    "text", "number",
                                                             "bool",   "String", "INT",  ""};
            static constexpr std::string_view matchTypes[] = {"NEQ", "GT",    "LT",  "GET",      "LET",
                                                              "contains", "excludes", "EQ", "exact", "",
                                                              "neq", "Contains"};
            c.DataType = pick(16) == 0 ? text() : std::string(dataTypes[pick(std::size(dataTypes))]);
            c.MatchType = pick(16) == 0 ? text() : std::string(matchTypes[pick(std::size(matchTypes))]);
        }
        return list;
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
    std::size_t entities_ = 0;
    std::size_t relations_ = 0;
};

inline query2aql::entity::IncomingQueryJSON GenerateRecord(FuzzedDataProvider& bytes) { return RecordGenerator(bytes).record(); }

}  // namespace fuzzkit
