#include "query2aql/aql/detail/createConstraints.h"

#include <algorithm>

#include "query2aql/aql/detail/aqlText.h"

namespace query2aql::aql {
namespace {

using namespace constraintText;

// Data types as the comparison sees them: "text" is read as "string" and
// "number" as "int", the words the query documents use; every other word
// compares only for equality or inequality.
enum class DataType { string, integer, other };

[[gnu::always_inline]] inline DataType dataTypeOf(std::string_view word) {
    if (word == "string" || word == "text") return DataType::string;
    if (word == "int" || word == "number") return DataType::integer;
    return DataType::other;
}

enum class ValueForm { quoted, pattern, bare };

// The operator, with the blanks around it (one piece to write), and value
// form of one constraint. `like` marks the two pattern rows, whose relation
// form differs from the others.
struct Comparison {
    std::string_view match;
    ValueForm form;
    bool like = false;
};

[[gnu::always_inline]] inline Comparison comparisonOf(const entity::QueryConstraintStruct& constraint) {
    const std::string_view m = constraint.MatchType;
    switch (dataTypeOf(constraint.DataType)) {
    case DataType::string:
        if (m == "NEQ") return {" != ", ValueForm::quoted};
        if (m == "contains") return {" LIKE ", ValueForm::pattern, true};
        if (m == "excludes") return {" NOT LIKE ", ValueForm::pattern, true};
        return {" == ", ValueForm::quoted};
    case DataType::integer:
        if (m == "NEQ") return {" != ", ValueForm::bare};
        if (m == "GT") return {" > ", ValueForm::bare};
        if (m == "LT") return {" < ", ValueForm::bare};
        if (m == "GET") return {" >= ", ValueForm::bare};
        if (m == "LET") return {" <= ", ValueForm::bare};
        return {" == ", ValueForm::bare};
    case DataType::other:
        break;
    }
    if (m == "NEQ") return {" != ", ValueForm::bare};
    return {" == ", ValueForm::bare};
}

// The comparison of one constraint, written through the caller's Cursor:
// in line in both of its callers, so that the line writer keeps its position
// in a register across the whole line.
[[gnu::always_inline]] inline void writeComparison(Cursor& out, const entity::QueryConstraintStruct& constraint,
                                                   char name, bool isRelation) {
    const Comparison comparison = comparisonOf(constraint);
    const AttributeName attribute{constraint.Attribute};

    if (isRelation && comparison.like) {
        const std::string_view all = comparison.match == " LIKE " ? "true" : "false";
        fill<relationLikeComparison>(out, name, attribute, PatternValue{constraint.Value}, all);
        return;
    }

    const auto value = [&](Cursor& text) {
        switch (comparison.form) {
        case ValueForm::quoted:
            text.writeQuoted(constraint.Value);
            return;
        case ValueForm::pattern:
            text.writePattern(constraint.Value);
            return;
        case ValueForm::bare:
            text.writeBare(constraint.Value);
            return;
        }
    };
    if (isRelation) {
        fill<relationComparison>(out, name, attribute, comparison.match, value);
    } else {
        fill<entityComparison>(out, name, attribute, comparison.match, value);
    }
}

}  // namespace

Cursor writeConstraintLines(Cursor out, std::span<const entity::QueryConstraintStruct> constraints, char name,
                            bool isRelation) {
    // Both lines in line, so that the position stays in a register.
    fill<filterLine>(out, [&] [[gnu::always_inline]] (Cursor& text) {
        writeComparison(text, constraints.front(), name, isRelation);
    });
    for (const entity::QueryConstraintStruct& constraint : constraints.subspan(1)) {
        fill<andLine>(out, [&] [[gnu::always_inline]] (Cursor& text) {
            writeComparison(text, constraint, name, isRelation);
        });
    }
    return out;
}

Cursor createConstraintBoolExpression(Cursor out, const entity::QueryConstraintStruct& constraint,
                                      char name, bool isRelation) {
    writeComparison(out, constraint, name, isRelation);
    return out;
}

Cursor copyEntityConstraintLine(Cursor out, std::string_view line, char name) {
    char* const start = out.position();
    out.append(line);
    // The variable is the comparison's first character, after the keyword.
    static_assert(entityComparison.marks[0] == 0, "the entity form begins with the variable");
    start[filterLine.marks[0]] = name;
    return out;
}

void createConstraintStatements(std::string& out,
                                std::span<const entity::QueryConstraintStruct> constraints,
                                char name, bool isRelation) {
    appendWithin(out, constraintStatementsBound(constraints), [&](Cursor& cursor) {
        cursor = createConstraintStatements(cursor, constraints, name, isRelation);
    });
}

void createConstraintBoolExpression(std::string& out,
                                    const entity::QueryConstraintStruct& constraint,
                                    char name, bool isRelation) {
    appendWithin(out, constraintBoolExpressionBound(constraint), [&](Cursor& cursor) {
        cursor = createConstraintBoolExpression(cursor, constraint, name, isRelation);
    });
}

}  // namespace query2aql::aql
