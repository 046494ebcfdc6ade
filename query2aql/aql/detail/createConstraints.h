// The FILTER lines of a LET block, built from a list of constraints.
// Internal to the converter.
//
//   std::string out;
//   createConstraintStatements(out, entity.Constraints, 'x', false);
//   // "\tFILTER x.state == \"HI\" \n\tAND x.city == \"Hilo\" \n"
//
// Two forms: the entity form compares an attribute of the document bound to
// the one-letter variable `name` ("x.state == \"HI\""); the relation form demands the comparison of
// every edge of the path bound to `name` ("p.edges[*].Day ALL == 15").
// Both builders append to `out` and never fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/entity/queryStruct.h"

namespace query2aql::aql {

// Appends one line per constraint, in list order: the first opens with a tab
// and FILTER, the others with a tab and AND; each is the keyword, a blank, the
// comparison, a blank and a line feed. An empty list appends nothing.
void createConstraintStatements(std::string& out,
                                std::span<const entity::QueryConstraintStruct> constraints,
                                char name, bool isRelation);

// Appends the comparison of one constraint, without blanks around it.
void createConstraintBoolExpression(std::string& out,
                                    const entity::QueryConstraintStruct& constraint,
                                    char name, bool isRelation);

// The same two builders, writing into room that the caller reserved with
// the bounds below. Each takes the position and returns where it stopped,
// so that the position stays in a register across the lines.
[[nodiscard]] Cursor createConstraintStatements(Cursor out, std::span<const entity::QueryConstraintStruct> constraints,
                                                char name, bool isRelation);
[[nodiscard]] Cursor createConstraintBoolExpression(Cursor out, const entity::QueryConstraintStruct& constraint,
                                                    char name, bool isRelation);

// createConstraintStatements for a list of one constraint or more. Many
// lists are empty, and those cost a test in line rather than a call.
[[nodiscard]] Cursor writeConstraintLines(Cursor out, std::span<const entity::QueryConstraintStruct> constraints,
                                          char name, bool isRelation);
inline Cursor createConstraintStatements(Cursor out, std::span<const entity::QueryConstraintStruct> constraints,
                                         char name, bool isRelation) {
    if (constraints.empty()) return out;
    return writeConstraintLines(out, constraints, name, isRelation);
}

// Appends `line`, which createConstraintStatements wrote in the entity form
// for a list of one constraint, with the variable `name` in place of the one
// it was written for: the same text as writing the list for `name`.
[[nodiscard]] Cursor copyEntityConstraintLine(Cursor out, std::string_view line, char name);

// The templates of the lines, here for the bounds to be known in line.
namespace constraintText {

inline constexpr std::size_t longestMatch = 10;  // " NOT LIKE "

inline constexpr Template filterLine{"\tFILTER % \n"};
inline constexpr Template andLine{"\tAND % \n"};

// name, attribute, operator between blanks, value
inline constexpr Template entityComparison{"%.%%%"};
inline constexpr Template relationComparison{"%.edges[*].% ALL%%"};
// The pattern rows on a path: there is no "ALL LIKE", so the LIKE of every
// edge is computed and all results must be true (contains) or false (excludes).
// name, attribute, pattern value, true or false
inline constexpr Template relationLikeComparison{"%.edges[* RETURN LIKE(CURRENT.%, %)] ALL == %"};

inline constexpr std::size_t comparisonFixedBound =
    std::max({entityComparison.fixedSize() + longestMatch, relationComparison.fixedSize() + longestMatch,
              relationLikeComparison.fixedSize() + std::string_view("false").size()});

inline constexpr std::size_t lineFixedBound = std::max(filterLine.fixedSize(), andLine.fixedSize());

}  // namespace constraintText

// Upper limit on what createConstraintBoolExpression appends, in either form.
[[nodiscard]] constexpr std::size_t constraintBoolExpressionBound(const entity::QueryConstraintStruct& constraint) {
    return constraintText::comparisonFixedBound + 1 + nameBound(constraint.Attribute) + valueBound(constraint.Value);
}

// Upper limit on what createConstraintStatements appends for the list, in
// either form.
[[nodiscard]] constexpr std::size_t constraintStatementsBound(
    std::span<const entity::QueryConstraintStruct> constraints) {
    std::size_t bound = 0;
    for (const entity::QueryConstraintStruct& constraint : constraints) {
        bound += constraintText::lineFixedBound + constraintBoolExpressionBound(constraint);
    }
    return bound;
}

}  // namespace query2aql::aql
