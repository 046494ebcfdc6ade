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
// Threads: Check keeps no state; any number may run at once.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"

namespace query2aql::lint {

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

}  // namespace query2aql::lint
