#include "query2aql/aql/detail/createConstraints.h"

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/bindText.h"

namespace query2aql::aql::detail {
namespace {

using namespace constraintText;

// The comparison of one constraint, written through the line writer's
// Cursor: in line, with the comparison's rule and the line lambdas below, so
// that the position stays in a register across the line; left to the
// compiler, the one-attribute, two-relation and wide (k = 100) conversions
// take 30, 117 and 3,850 instructions more (Convert/OneAttribute,
// Convert/TwoRelations, Convert/Wide in bench/conversionBench.cpp).
template <Writing Out>
[[gnu::always_inline]] inline void writeComparison(Out& out, const entity::QueryConstraintStruct& constraint,
                                                   char variable, ConstraintLines::Form form) {
    const Comparison comparison = comparisonOf(constraint);
    const Attribute attribute{constraint.Attribute};
    // The value is read from the record where it is written, after the
    // attribute, rather than kept across the attribute's writer: Convert/Wide
    // and Convert/Chain (bench/conversionBench.cpp) take 0.8% and 0.5% fewer
    // instructions.
    const auto value = [&](Out& text) { put(text, Value{constraint.Value, comparison.form}); };

    if (form == ConstraintLines::Form::Entity) {
        fill<entityComparison>(out, variable, attribute, comparison.text, value);
    } else if (comparison.form == ValueForm::Pattern) {
        fill<pathLikeComparison>(out, variable, attribute, value, likeResults[comparison.op == Operator::Like ? 0 : 1]);
    } else {
        fill<pathComparison>(out, variable, attribute, comparison.text, value);
    }
}

}  // namespace

template <Writing Out>
Out writeConstraintLines(Out out, const ConstraintLines& lines) {
    fill<filterLine>(out, [&] [[gnu::always_inline]] (Out& text) {
        writeComparison(text, lines.constraints.front(), lines.variable, lines.form);
    });
    for (const entity::QueryConstraintStruct& constraint : lines.constraints.subspan(1)) {
        fill<andLine>(out, [&] [[gnu::always_inline]] (Out& text) {
            writeComparison(text, constraint, lines.variable, lines.form);
        });
    }
    return out;
}

template Cursor writeConstraintLines(Cursor, const ConstraintLines&);
template BindCursor writeConstraintLines(BindCursor, const ConstraintLines&);

}  // namespace query2aql::aql::detail
