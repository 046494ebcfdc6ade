#include "query2aql/aql/detail/createConstraints.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "query2aql/aql/detail/comparisons.h"

namespace query2aql::aql::detail {
namespace {

constexpr Template filterLine{"\tFILTER % \n"};
constexpr Template andLine{"\tAND % \n"};

// variable, attribute, operator between blanks, value
constexpr Template entityComparison{"%.%%%"};
constexpr Template pathComparison{"%.edges[*].% ALL%%"};
// There is no "ALL LIKE", so on a path the LIKE of every edge is computed
// and all results must be true (contains) or false (excludes).
// variable, attribute, pattern, "true" or "false"
constexpr Template pathLikeComparison{"%.edges[* RETURN LIKE(CURRENT.%, %)] ALL == %"};
constexpr std::array<std::string_view, 2> likeResults{"true", "false"};

constexpr std::size_t longest(std::span<const std::string_view> texts) {
    return std::ranges::max(texts, {}, &std::string_view::size).size();
}

// A line's longest form besides its attribute and value: the line's
// template, the comparison's template with its variable, and the operator
// or the result of the LIKE.
constexpr std::size_t lineFixedBound =
    std::max(filterLine.fixedSize(), andLine.fixedSize()) + 1 +
    std::max({entityComparison.fixedSize() + longest(operatorTexts),
              pathComparison.fixedSize() + longest(operatorTexts),
              pathLikeComparison.fixedSize() + longest(likeResults)});

void writeComparison(Text& out, const entity::QueryConstraintStruct& constraint, char variable,
                     ConstraintForm form) {
    const Comparison comparison = comparisonOf(constraint);
    const Attribute attribute{constraint.Attribute};
    const Value value{constraint.Value, comparison.form};
    if (form == ConstraintForm::Entity) {
        fill<entityComparison>(out, variable, attribute, comparison.text(), value);
    } else if (comparison.form == ValueForm::Pattern) {
        fill<pathLikeComparison>(out, variable, attribute, value,
                                 likeResults[comparison.op == Operator::Like ? 0 : 1]);
    } else {
        fill<pathComparison>(out, variable, attribute, comparison.text(), value);
    }
}

}  // namespace

void createConstraintStatements(Text& out, std::span<const entity::QueryConstraintStruct> constraints, char variable,
                                ConstraintForm form) {
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        out.put(i == 0 ? textBefore<filterLine, 0> : textBefore<andLine, 0>);
        writeComparison(out, constraints[i], variable, form);
        out.put(textBefore<filterLine, 1>);
    }
}

std::size_t constraintLinesFixedBound(std::size_t count) { return count * lineFixedBound; }

}  // namespace query2aql::aql::detail
