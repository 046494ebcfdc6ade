#include "aql/createConstraints.h"

#include <algorithm>

#include "aql/aqlText.h"

namespace aql {
namespace {

// Data types as the comparison sees them: "text" is read as "string" and
// "number" as "int", the words the query documents use; every other word
// compares only for equality or inequality.
enum class DataType { string, integer, other };

DataType dataTypeOf(std::string_view word) {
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

Comparison comparisonOf(const entity::QueryConstraintStruct& constraint) {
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

constexpr std::size_t longestMatch = 10;  // " NOT LIKE "

constexpr Template filterLine{"\tFILTER % \n"};
constexpr Template andLine{"\tAND % \n"};

// name, attribute, operator between blanks, value
constexpr Template entityComparison{"%.%%%"};
constexpr Template relationComparison{"%.edges[*].% ALL%%"};
// The pattern rows on a path: there is no "ALL LIKE", so the LIKE of every
// edge is computed and all results must be true (contains) or false (excludes).
// name, attribute, pattern value, true or false
constexpr Template relationLikeComparison{"%.edges[* RETURN LIKE(CURRENT.%, %)] ALL == %"};

constexpr std::size_t comparisonFixedBound =
    std::max({entityComparison.fixedSize() + longestMatch,
              relationComparison.fixedSize() + longestMatch,
              relationLikeComparison.fixedSize() + std::string_view("false").size()});

constexpr std::size_t lineFixedBound = std::max(filterLine.fixedSize(), andLine.fixedSize());

}  // namespace

void createConstraintStatements(Cursor& out, std::span<const entity::QueryConstraintStruct> constraints,
                                std::string_view name, bool isRelation) {
    bool first = true;
    for (const entity::QueryConstraintStruct& constraint : constraints) {
        const auto comparison = [&](Cursor& text) {
            createConstraintBoolExpression(text, constraint, name, isRelation);
        };
        if (first) {
            fill<filterLine>(out, comparison);
            first = false;
        } else {
            fill<andLine>(out, comparison);
        }
    }
}

void createConstraintBoolExpression(Cursor& out, const entity::QueryConstraintStruct& constraint,
                                    std::string_view name, bool isRelation) {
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

void createConstraintStatements(std::string& out,
                                std::span<const entity::QueryConstraintStruct> constraints,
                                std::string_view name, bool isRelation) {
    appendWithin(out, constraintStatementsBound(constraints, name.size()), [&](Cursor& cursor) {
        createConstraintStatements(cursor, constraints, name, isRelation);
    });
}

void createConstraintBoolExpression(std::string& out,
                                    const entity::QueryConstraintStruct& constraint,
                                    std::string_view name, bool isRelation) {
    appendWithin(out, constraintBoolExpressionBound(constraint, name.size()), [&](Cursor& cursor) {
        createConstraintBoolExpression(cursor, constraint, name, isRelation);
    });
}

std::size_t constraintBoolExpressionBound(const entity::QueryConstraintStruct& constraint, std::size_t nameSize) {
    return comparisonFixedBound + nameSize + nameBound(constraint.Attribute) + valueBound(constraint.Value);
}

std::size_t constraintStatementsBound(std::span<const entity::QueryConstraintStruct> constraints,
                                      std::size_t nameSize) {
    std::size_t bound = 0;
    for (const entity::QueryConstraintStruct& constraint : constraints) {
        bound += lineFixedBound + constraintBoolExpressionBound(constraint, nameSize);
    }
    return bound;
}

}  // namespace aql
