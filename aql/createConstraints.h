// The FILTER lines of a LET block, built from a list of constraints.
// Internal to the converter.
//
//   std::string out;
//   createConstraintStatements(out, entity.Constraints, "x", false);
//   // "\tFILTER x.state == \"HI\" \n\tAND x.city == \"Hilo\" \n"
//
// Two forms: the entity form compares an attribute of the document bound to
// `name` ("x.state == \"HI\""); the relation form demands the comparison of
// every edge of the path bound to `name` ("p.edges[*].Day ALL == 15").
// Both builders append to `out` and never fail.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "aql/aqlText.h"
#include "entity/queryStruct.h"

namespace aql {

// Appends one line per constraint, in list order: the first opens with a tab
// and FILTER, the others with a tab and AND; each is the keyword, a blank, the
// comparison, a blank and a line feed. An empty list appends nothing.
void createConstraintStatements(std::string& out,
                                std::span<const entity::QueryConstraintStruct> constraints,
                                std::string_view name, bool isRelation);

// Appends the comparison of one constraint, without blanks around it.
void createConstraintBoolExpression(std::string& out,
                                    const entity::QueryConstraintStruct& constraint,
                                    std::string_view name, bool isRelation);

// The same two builders, writing into room that the caller reserved with
// the bounds below.
void createConstraintStatements(Cursor& out, std::span<const entity::QueryConstraintStruct> constraints,
                                std::string_view name, bool isRelation);
void createConstraintBoolExpression(Cursor& out, const entity::QueryConstraintStruct& constraint,
                                    std::string_view name, bool isRelation);

// Upper limit on what createConstraintStatements appends for the list, in
// either form, with a variable name of `nameSize` characters.
[[nodiscard]] std::size_t constraintStatementsBound(
    std::span<const entity::QueryConstraintStruct> constraints, std::size_t nameSize);

// Upper limit on what createConstraintBoolExpression appends, in either form.
[[nodiscard]] std::size_t constraintBoolExpressionBound(const entity::QueryConstraintStruct& constraint,
                                                        std::size_t nameSize);

}  // namespace aql
