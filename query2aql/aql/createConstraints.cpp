#include "query2aql/aql/detail/createConstraints.h"

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/bindText.h"

namespace query2aql::aql::detail {
namespace {

using namespace constraintText;

// Data types as the comparison sees them: "text" is read as "string" and
// "number" as "int", the words the query documents use; every other word
// compares only for equality or inequality.
enum class DataType { String, Integer, Other };

[[gnu::always_inline]] inline DataType dataTypeOf(std::string_view word) {
    if (word == "string" || word == "text") return DataType::String;
    if (word == "int" || word == "number") return DataType::Integer;
    return DataType::Other;
}

// The operator and value form of one constraint.
struct Comparison {
    Operator op;
    ValueForm form;
};

[[gnu::always_inline]] inline Comparison comparisonOf(const entity::QueryConstraintStruct& constraint) {
    const std::string_view m = constraint.MatchType;
    switch (dataTypeOf(constraint.DataType)) {
    case DataType::String:
        if (m == "NEQ") return {Operator::NotEqual, ValueForm::Quoted};
        if (m == "contains") return {Operator::Like, ValueForm::Pattern};
        if (m == "excludes") return {Operator::NotLike, ValueForm::Pattern};
        return {Operator::Equal, ValueForm::Quoted};
    case DataType::Integer:
        if (m == "NEQ") return {Operator::NotEqual, ValueForm::Bare};
        if (m == "GT") return {Operator::Greater, ValueForm::Bare};
        if (m == "LT") return {Operator::Less, ValueForm::Bare};
        if (m == "GET") return {Operator::GreaterOrEqual, ValueForm::Bare};
        if (m == "LET") return {Operator::LessOrEqual, ValueForm::Bare};
        return {Operator::Equal, ValueForm::Bare};
    case DataType::Other:
        break;
    }
    if (m == "NEQ") return {Operator::NotEqual, ValueForm::Bare};
    return {Operator::Equal, ValueForm::Bare};
}

// The comparison of one constraint, written through the line writer's
// Cursor: in line, so that the position stays in a register across the line
// (Convert/Wide).
template <Writing Out>
[[gnu::always_inline]] inline void writeComparison(Out& out, const entity::QueryConstraintStruct& constraint,
                                                   char variable, ConstraintLines::Form form) {
    const Comparison comparison = comparisonOf(constraint);
    const Attribute attribute{constraint.Attribute};
    const Value value{constraint.Value, comparison.form};

    if (form == ConstraintLines::Form::Entity) {
        fill<entityComparison>(out, variable, attribute, operatorTexts[static_cast<std::size_t>(comparison.op)], value);
    } else if (comparison.form == ValueForm::Pattern) {
        fill<pathLikeComparison>(out, variable, attribute, value, likeResults[comparison.op == Operator::Like ? 0 : 1]);
    } else {
        fill<pathComparison>(out, variable, attribute, operatorTexts[static_cast<std::size_t>(comparison.op)], value);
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
