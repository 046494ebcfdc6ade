// The lint step: warnings about a query record that converts into a query
// that runs but cannot mean what its author meant, and about the keys of its
// document that named no field and were skipped.
//
//   std::vector<std::string> unknownKeys;
//   entity::IncomingQueryJSON query;
//   if (json::Unmarshal(document, query, {.UnknownKeys = &unknownKeys})) {
//       for (const lint::Warning& warning : lint::Check(query, unknownKeys))
//           std::puts(warning.Text().c_str());  // "entites: unknown key, skipped (did you mean entities?)"
//   }
//
// Check reads the record as the reader filled it, before a conversion (which
// may write its Limit). Warnings come in a fixed order: the unknown keys in
// document order, then the record from the top: the limit, each entity (left
// out, or else its constraints), each relation (its ends, its depth, its
// constraints), the first modifier's aggregate, the modifiers after it. A
// warning is one line: texts quoted from the record are written between
// double quotes, with a backslash before a double quote, a backslash or a
// control character (\n, \t, \r, else \u00XX).
//
// Check gives a warning its key path but no line and column, which cost a
// scan of the document: query2aql::PlaceWarnings fills them in, one pass
// for all of a document's warnings, and query2aql::Convert does so.
//
// A caller that checks many records keeps a Report and checks into it: each
// warning's text is written once into the report's storage, which is kept
// for the next record, and read back as views.
//
//   lint::Report report;
//   lint::Check(query, unknownKeys, 0, report);
//   for (const lint::WarningView warning : report) std::puts(std::string(warning.Text).c_str());
//
// Threads: Check keeps no state; any number may run at once, each into a
// report of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"

namespace query2aql::lint {

namespace detail {
class Collector;
}

// What a warning is about.
enum class Kind {
    UnknownKey,       // a key that names no field, skipped with its value
    NoLimit,          // traversals under a limit of 0 (the limit when absent): they return nothing
    NegativeLimit,    // traversals under a limit below -1
    Depth,            // a negative depth bound, or a minimum above the maximum
    DataType,         // a data type the converter does not know
    MatchType,        // a match type the converter does not know for the constraint's data type
    IntValue,         // an int constraint whose value is no integer literal, or has leading zeros
    IgnoredModifier,  // modifiers after the first, which are ignored
    RelationOnly,     // a relation with neither end, left out of the query
    EntityLeftOut,    // an entity neither returned nor named by a relation, left out of the query
    AggregateTarget,  // an aggregate that reads another element than the one its modifier selects
    Omitted,          // the count of the warnings past MaxWarnings
};

// The stable name of a kind, "unknown_key", "depth", ...: the same in every
// tool and binding that reports warnings, so callers may match on it.
[[nodiscard]] constexpr std::string_view Name(Kind kind) noexcept {
    switch (kind) {
        case Kind::UnknownKey: return "unknown_key";
        case Kind::NoLimit: return "no_limit";
        case Kind::NegativeLimit: return "negative_limit";
        case Kind::Depth: return "depth";
        case Kind::DataType: return "data_type";
        case Kind::MatchType: return "match_type";
        case Kind::IntValue: return "int_value";
        case Kind::IgnoredModifier: return "ignored_modifier";
        case Kind::RelationOnly: return "relation_only";
        case Kind::EntityLeftOut: return "entity_left_out";
        case Kind::AggregateTarget: return "aggregate_target";
        case Kind::Omitted: return "omitted";
    }
    return "unknown_key";
}

struct Warning {
    lint::Kind Kind;
    std::string Path;     // the key path it is about, "relations[1].depth"; empty: the whole document
    std::string Message;  // what is wrong and what the conversion does instead
    // Where Path's key (or array element) stands in the document, once placed
    // (query2aql::PlaceWarnings); none before, or for a path the document does
    // not hold.
    std::optional<errors::TextPosition> Position{};

    // "Path: Message", or the message alone.
    [[nodiscard]] std::string Text() const;
};

// A warning held by a Report: views of its storage, valid until the report
// is checked into again or goes.
struct WarningView {
    lint::Kind Kind;
    std::string_view Path;     // as Warning::Path
    std::string_view Message;  // as Warning::Message
    std::string_view Text;     // as Warning::Text(): "Path: Message", or the message alone
};

// The warnings of one record, each written once into storage that the next
// Check into the same report reuses: a steady stream of records checked into
// one report allocates nothing once the storage has grown to fit them.
class Report {
public:
    [[nodiscard]] std::size_t Size() const noexcept { return items_.size(); }
    [[nodiscard]] bool IsEmpty() const noexcept { return items_.empty(); }
    [[nodiscard]] WarningView operator[](std::size_t i) const noexcept;

    class Iterator {
    public:
        // Each step makes its view anew, so the legacy category is input.
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = WarningView;
        using difference_type = std::ptrdiff_t;
        using reference = WarningView;
        Iterator() = default;
        Iterator(const Report* report, std::size_t i) : report_(report), i_(i) {}
        WarningView operator*() const { return (*report_)[i_]; }
        Iterator& operator++() { ++i_; return *this; }
        Iterator operator++(int) { Iterator before = *this; ++i_; return before; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.i_ == b.i_; }

    private:
        const Report* report_ = nullptr;
        std::size_t i_ = 0;
    };
    // In lower case, as a range-for loop calls them.
    [[nodiscard]] Iterator begin() const noexcept { return {this, 0}; }
    [[nodiscard]] Iterator end() const noexcept { return {this, items_.size()}; }

    // The warnings as values of their own.
    [[nodiscard]] std::vector<Warning> Warnings() const;

    // Empties the report; with release, lets its storage go as well.
    void Clear(bool release = false);

    // The bytes of storage the report holds, for callers that bound what
    // they keep between records.
    [[nodiscard]] std::size_t Capacity() const noexcept { return text_.capacity(); }

private:
    friend class detail::Collector;

    // A warning's place in text_: its text from begin to end, its path from
    // begin to pathEnd, its message from messageBegin to end.
    struct Item {
        lint::Kind kind;
        std::size_t begin;
        std::size_t pathEnd;
        std::size_t messageBegin;
        std::size_t end;
    };

    std::string text_;
    std::vector<Item> items_;
};

// At most this many warnings are given for one record; when there are more,
// the last of them is of kind Omitted and tells how many were left out.
inline constexpr std::size_t MaxWarnings = 100;

// The warnings for a record, and for the key paths of the keys its document
// had that named no field (json::ReadOptions::UnknownKeys). A reader that
// listed only the first MaxWarnings unknown keys passes the count of the
// others (json::ReadOptions::UnknownKeysLeftOut): the warnings are then the
// same as for the whole list, without holding every key's path.
[[nodiscard]] std::vector<Warning> Check(const entity::IncomingQueryJSON& query,
                                         std::span<const std::string> unknownKeys = {},
                                         std::size_t unknownKeysLeftOut = 0);

// The same warnings, written into report, whose earlier warnings it replaces.
void Check(const entity::IncomingQueryJSON& query, std::span<const std::string> unknownKeys,
           std::size_t unknownKeysLeftOut, Report& report);

}  // namespace query2aql::lint
