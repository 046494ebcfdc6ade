// The FILTER lines of a LET block, built from a list of constraints: a piece
// of the text (aqlText.h). Internal to the converter.
//
//   std::string out;
//   appendPiece(out, ConstraintLines{entity.Constraints, 'x', ConstraintLines::Form::Entity});
//   // "\tFILTER x.state == \"HI\" \n\tAND x.city == \"Hilo\" \n"
//
// One line per constraint, in list order: the first opens with a tab and
// FILTER, the others with a tab and AND; each is the keyword, a blank, the
// comparison, a blank and a line feed. An empty list writes nothing. The
// entity form compares an attribute of the document bound to the one-letter
// variable ("x.state == \"HI\""); the path form demands the comparison of
// every edge of the path bound to it ("p.edges[*].Day ALL == 15").
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/entity/queryStruct.h"

namespace query2aql::aql::detail {

// The templates of the lines, here for the bound to be known in line.
namespace constraintText {

inline constexpr Template filterLine{"\tFILTER % \n"};
inline constexpr Template andLine{"\tAND % \n"};

// variable, attribute, operator between blanks, value
inline constexpr Template entityComparison{"%.%%%"};
inline constexpr Template pathComparison{"%.edges[*].% ALL%%"};
// The pattern rows on a path: there is no "ALL LIKE", so the LIKE of every
// edge is computed and all results must be true (contains) or false (excludes).
// variable, attribute, pattern, "true" or "false"
inline constexpr Template pathLikeComparison{"%.edges[* RETURN LIKE(CURRENT.%, %)] ALL == %"};

// Each operator with the blanks around it, one piece to write.
enum class Operator { Equal, NotEqual, Greater, Less, GreaterOrEqual, LessOrEqual, Like, NotLike };
inline constexpr std::array<std::string_view, 8> operatorTexts{" == ",  " != ",  " > ",     " < ",
                                                               " >= ",  " <= ",  " LIKE ", " NOT LIKE "};
inline constexpr std::array<std::string_view, 2> likeResults{"true", "false"};

constexpr std::size_t longest(std::span<const std::string_view> texts) {
    return std::ranges::max(texts, {}, &std::string_view::size).size();
}

// What a line writes besides its attribute and value, in its longest form:
// the line's template, the comparison's template with its variable, and the
// operator or the result of the LIKE.
inline constexpr std::size_t lineFixedBound =
    std::max(filterLine.fixedSize(), andLine.fixedSize()) + 1 +
    std::max({entityComparison.fixedSize() + longest(operatorTexts),
              pathComparison.fixedSize() + longest(operatorTexts),
              pathLikeComparison.fixedSize() + longest(likeResults)});

}  // namespace constraintText

// Data types as the comparison sees them: "text" is read as "string" and
// "number" as "int", the words the query documents use; every other word
// compares only for equality or inequality.
enum class DataType { String, Integer, Other };

// This rule and the next are forced in line in the line writer: left to the
// compiler, they are called, and the wide and chain conversions (k = 100)
// take 3.3% and 2.6% more instructions (Convert/Wide, Convert/Chain in
// bench/conversionBench.cpp), decode+convert of the two-relation document
// 0.3%.
[[gnu::always_inline]] inline DataType dataTypeOf(std::string_view word) {
    if (word == "string" || word == "text") return DataType::String;
    if (word == "int" || word == "number") return DataType::Integer;
    return DataType::Other;
}

using constraintText::Operator;

// The operator and value form of one constraint: the converter's rule, which
// the lint asks too. A match type that the data type has no comparison for
// falls back to equality.
struct Comparison {
    Operator op;
    ValueForm form;
    // The operator's text, looked up where op is known: a constant for the
    // line writer rather than a load from the table (Convert/Wide in
    // bench/conversionBench.cpp).
    std::string_view text = constraintText::operatorTexts[static_cast<std::size_t>(op)];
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

struct ConstraintLines {
    enum class Form { Entity, Path };

    std::span<const entity::QueryConstraintStruct> constraints;
    char variable;
    Form form;
};

// Each line in its longest form, the value's bound whatever its form.
template <Measuring Out>
void put(Out& out, const ConstraintLines& lines) {
    for (const entity::QueryConstraintStruct& constraint : lines.constraints) {
        out.add(constraintText::lineFixedBound);
        put(out, Attribute{constraint.Attribute});
        put(out, Value{constraint.Value, ValueForm::Pattern});
    }
}

// The lines of a list of one constraint or more, for each writing sink.
template <Writing Out>
[[nodiscard]] Out writeConstraintLines(Out out, const ConstraintLines& lines);

// Many lists are empty, and those cost a test in line rather than a call.
template <Writing Out>
void put(Out& out, const ConstraintLines& lines) {
    if (!lines.constraints.empty()) out = writeConstraintLines(out, lines);
}

// The one line that ConstraintLines wrote in the entity form for a list of
// one constraint, copied for another variable: the same text as that list's
// line written for `variable`, and so within the same bound. In bind mode the
// copy's value is a parameter of its own, bound to the same JSON value as
// the line's (bindText.h).
struct CopiedEntityLine {
    std::string_view line;
    char variable;
    std::string_view boundValue = {};  // in bind mode, the JSON value of the line's parameter

    [[nodiscard]] std::size_t bound() const { return line.size(); }
    void write(Cursor& out) const {
        char* const start = out.position();
        out.append(line);
        setVariable(start);
    }
    // The variable is the comparison's first character, after the keyword.
    void setVariable(char* copy) const {
        static_assert(constraintText::entityComparison.marks[0] == 0, "the entity form begins with the variable");
        copy[constraintText::filterLine.marks[0]] = variable;
    }
};

}  // namespace query2aql::aql::detail
