#include "query2aql/aql/detail/createConstraints.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "query2aql/aql/detail/bindParameters.h"
#include "query2aql/aql/detail/comparisons.h"

namespace query2aql::aql::detail {
namespace {

// Each line: a tab, the keyword, the comparison, a blank and a line feed.
constexpr std::array<std::string_view, 2> keywords{"FILTER ", "AND "};

// keyword, variable, attribute, operator between blanks, value
constexpr Template entityLine{"\t%%.%%% \n"};
constexpr Template pathLine{"\t%%.edges[*].% ALL%% \n"};
// There is no "ALL LIKE", so on a path the LIKE of every edge is computed
// and all results must be true (contains) or false (excludes).
// keyword, variable, attribute, pattern, "true" or "false"
constexpr Template pathLikeLine{"\t%%.edges[* RETURN LIKE(CURRENT.%, %)] ALL == % \n"};
constexpr std::array<std::string_view, 2> likeResults{"true", "false"};

constexpr std::size_t longest(std::span<const std::string_view> texts) {
    return std::ranges::max(texts, {}, &std::string_view::size).size();
}

// A line's longest form besides its attribute and value: the template, the
// keyword, the variable, and the operator or the result of the LIKE.
constexpr std::size_t lineFixedBound =
    longest(keywords) + 1 +
    std::max({entityLine.fixedSize() + longest(operatorTexts), pathLine.fixedSize() + longest(operatorTexts),
              pathLikeLine.fixedSize() + longest(likeResults)});

template <Layout layout, class V>
void writeLine(Text<layout, V>& out, std::string_view keyword, const entity::QueryConstraintStruct& constraint, char variable,
               ConstraintForm form) {
    const Comparison comparison = comparisonOf(constraint);
    const Attribute attribute{constraint.Attribute};
    const Value value{constraint.Value, comparison.form};
    if (form == ConstraintForm::Entity) {
        fill<entityLine>(out, keyword, variable, attribute, comparison.text(), value);
    } else if (comparison.form == ValueForm::Pattern) {
        fill<pathLikeLine>(out, keyword, variable, attribute, value,
                           likeResults[comparison.op == Operator::Like ? 0 : 1]);
    } else {
        fill<pathLine>(out, keyword, variable, attribute, comparison.text(), value);
    }
}

}  // namespace

template <Layout layout, class V>
void createConstraintStatements(Text<layout, V>& out, std::span<const entity::QueryConstraintStruct> constraints,
                                char variable, ConstraintForm form) {
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        writeLine(out, keywords[i == 0 ? 0 : 1], constraints[i], variable, form);
    }
}

template void createConstraintStatements(Text<Layout::Lines>&, std::span<const entity::QueryConstraintStruct>, char,
                                         ConstraintForm);
template void createConstraintStatements(Text<Layout::Compact>&, std::span<const entity::QueryConstraintStruct>,
                                         char, ConstraintForm);
template void createConstraintStatements(Text<Layout::Lines, BindParameters>&,
                                         std::span<const entity::QueryConstraintStruct>, char, ConstraintForm);
template void createConstraintStatements(Text<Layout::Compact, BindParameters>&,
                                         std::span<const entity::QueryConstraintStruct>, char, ConstraintForm);

const std::size_t constraintLineFixedBound = lineFixedBound;

}  // namespace query2aql::aql::detail
