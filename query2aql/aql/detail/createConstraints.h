// The FILTER lines of a LET block, built from a list of constraints.
// Internal to the converter.
//
//   createConstraintStatements(text, entity.Constraints, 'x', ConstraintForm::Entity);
//   // "\tFILTER x.state == \"HI\" \n\tAND x.city == \"Hilo\" \n"
//
// One line per constraint, in list order: the first opens with a tab and
// FILTER, the others with a tab and AND; each is the keyword, a blank, the
// comparison (comparisons.h), a blank and a line feed. An empty list writes
// nothing. The entity form compares an attribute of the document bound to the
// one-letter variable ("x.state == \"HI\""); the path form demands the
// comparison of every edge of the path bound to it ("p.edges[*].Day ALL == 15").
#pragma once

#include <span>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/entity/queryStruct.h"

namespace query2aql::aql::detail {

enum class ConstraintForm { Entity, Path };

template <Layout layout, class V>
void createConstraintStatements(Text<layout, V>& out, std::span<const entity::QueryConstraintStruct> constraints,
                                char variable, ConstraintForm form);

// The most a line writes besides its attribute's and value's own bounds.
extern const std::size_t constraintLineFixedBound;

}  // namespace query2aql::aql::detail
