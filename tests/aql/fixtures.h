// Small builders of query records for the converter's tests, and the
// writing of one piece of text alone.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/entity/queryStruct.h"

namespace query2aql::aql::testing {

// The builders name the fields they fill, so that a field added to a record
// type is left zero here.
inline query2aql::entity::QueryConstraintStruct Constraint(std::string attribute, std::string value,
                                                           std::string dataType, std::string matchType) {
    query2aql::entity::QueryConstraintStruct constraint;
    constraint.Attribute = std::move(attribute);
    constraint.Value = std::move(value);
    constraint.DataType = std::move(dataType);
    constraint.MatchType = std::move(matchType);
    return constraint;
}

inline query2aql::entity::QueryEntityStruct Entity(std::string type,
                                                   std::vector<query2aql::entity::QueryConstraintStruct> constraints = {}) {
    query2aql::entity::QueryEntityStruct entity;
    entity.Type = std::move(type);
    entity.Constraints = std::move(constraints);
    return entity;
}

inline query2aql::entity::QueryRelationStruct Relation(std::string type, std::int64_t from, std::int64_t to,
                                                       std::int64_t min = 1, std::int64_t max = 1,
                                                       std::vector<query2aql::entity::QueryConstraintStruct> constraints = {}) {
    query2aql::entity::QueryRelationStruct relation;
    relation.Type = std::move(type);
    relation.EntityFrom = from;
    relation.EntityTo = to;
    relation.Depth.Min = min;
    relation.Depth.Max = max;
    relation.Constraints = std::move(constraints);
    return relation;
}

inline query2aql::entity::QueryModifierStruct Modifier(std::string type, std::string selectedType,
                                                       std::int64_t selectedTypeID, std::int64_t attributeIndex) {
    query2aql::entity::QueryModifierStruct modifier;
    modifier.Type = std::move(type);
    modifier.SelectedType = std::move(selectedType);
    modifier.SelectedTypeID = selectedTypeID;
    modifier.AttributeIndex = attributeIndex;
    return modifier;
}

// Texts compared as the built-in cases compare them.
using query2aql::aql::Cleaned;
using query2aql::aql::WithoutWhitespace;

// Number of non-overlapping occurrences of needle in text.
inline std::size_t Count(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The built-in documents' airports entities.
inline query2aql::entity::QueryEntityStruct Airports(std::string attribute, std::string value) {
    return Entity("airports", {Constraint(std::move(attribute), std::move(value), "string", "exact")});
}

inline query2aql::entity::QueryConstraintStruct Day15() { return Constraint("Day", "15", "int", "EQ"); }

// A record with the built-in documents' limit of 5000.
inline query2aql::entity::IncomingQueryJSON Record(std::vector<query2aql::entity::QueryEntityStruct> entities,
                                        std::vector<query2aql::entity::QueryRelationStruct> relations,
                                        std::vector<std::int64_t> returnEntities,
                                        std::vector<std::int64_t> returnRelations = {},
                                        std::vector<query2aql::entity::QueryModifierStruct> modifiers = {}) {
    query2aql::entity::IncomingQueryJSON record;
    record.Entities = std::move(entities);
    record.Relations = std::move(relations);
    record.Return = {std::move(returnEntities), std::move(returnRelations)};
    record.Limit = 5000;
    record.Modifiers = std::move(modifiers);
    return record;
}

inline constexpr detail::Template onePiece{"%"};

// What the piece writes alone in inline mode, or what a function of the Text
// writes, held to `bound` when one is given; laid out as `layout`.
template <detail::Layout layout = detail::Layout::Lines, class P>
std::string Written(const P& piece, std::optional<std::size_t> bound = std::nullopt) {
    std::string out = "<";  // text already in the string stays in front
    detail::InlineValues<layout> values;
    detail::Text<layout> text(out, 0, values);
    if constexpr (std::invocable<const P&, detail::Text<layout>&>) {
        piece(text);
    } else {
        detail::fill<onePiece>(text, piece);
    }
    text.finish();
    if (bound) {
        EXPECT_LE(out.size() - 1, *bound) << out;
    }
    return out.substr(1);
}

}  // namespace query2aql::aql::testing
