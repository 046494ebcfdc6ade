// The comparisons a constraint can make: for each data type, the match types
// it knows, each with its operator and the form of its value. The converter
// writes its FILTER lines from this table and the lint tells from it which
// data and match types are known. Internal to the library.
//
//   QueryConstraintStruct c{.Attribute = "zetels", .Value = "6", .DataType = "number", .MatchType = "GT"};
//   comparisonOf(c);  // {Operator::Greater, ValueForm::Bare}: x.zetels > 6
//
// A new match type is one row of `comparisons` (and, for a new operator, one
// entry of Operator and operatorTexts).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/entity/queryStruct.h"

namespace query2aql::aql::detail {

// Data types as the comparison sees them.
enum class DataType { String, Integer, Other };

// The words of the documents for each data type; every other word is Other,
// whose values compare only for equality or inequality.
struct DataTypeWord {
    std::string_view word;
    DataType type;
};
inline constexpr std::array dataTypeWords{
    DataTypeWord{"string", DataType::String},
    DataTypeWord{"text", DataType::String},
    DataTypeWord{"int", DataType::Integer},
    DataTypeWord{"number", DataType::Integer},
};

enum class Operator { Equal, NotEqual, Greater, Less, GreaterOrEqual, LessOrEqual, Like, NotLike };

// Each operator with the blanks around it, in the order of Operator.
inline constexpr std::array<std::string_view, 8> operatorTexts{" == ", " != ", " > ",    " < ",
                                                               " >= ", " <= ", " LIKE ", " NOT LIKE "};

struct Comparison {
    Operator op;
    ValueForm form;

    [[nodiscard]] constexpr std::string_view text() const { return operatorTexts[static_cast<std::size_t>(op)]; }
    friend constexpr bool operator==(const Comparison&, const Comparison&) = default;
};

// A match type that a data type knows.
struct ComparisonRow {
    DataType dataType;
    std::string_view matchType;
    Comparison comparison;
};

inline constexpr std::array comparisons{
    ComparisonRow{DataType::String, "NEQ", {Operator::NotEqual, ValueForm::Quoted}},
    ComparisonRow{DataType::String, "contains", {Operator::Like, ValueForm::Pattern}},
    ComparisonRow{DataType::String, "excludes", {Operator::NotLike, ValueForm::Pattern}},
    ComparisonRow{DataType::Integer, "NEQ", {Operator::NotEqual, ValueForm::Bare}},
    ComparisonRow{DataType::Integer, "GT", {Operator::Greater, ValueForm::Bare}},
    ComparisonRow{DataType::Integer, "LT", {Operator::Less, ValueForm::Bare}},
    ComparisonRow{DataType::Integer, "GET", {Operator::GreaterOrEqual, ValueForm::Bare}},
    ComparisonRow{DataType::Integer, "LET", {Operator::LessOrEqual, ValueForm::Bare}},
    ComparisonRow{DataType::Other, "NEQ", {Operator::NotEqual, ValueForm::Bare}},
};

// Any other match type, a known one included, compares for equality, the
// value in its data type's form: a string quoted, anything else bare.
[[nodiscard]] constexpr Comparison equalityOf(DataType type) {
    return {Operator::Equal, type == DataType::String ? ValueForm::Quoted : ValueForm::Bare};
}

// Whether text is the I-th word of `words`; compared with a constant, known
// at compile time, so that no call is made.
template <const auto& words, std::size_t... I, class Match>
constexpr bool findWord(std::index_sequence<I...>, const Match& match) {
    return (match(std::integral_constant<std::size_t, I>{}) || ...);
}


[[nodiscard]] constexpr DataType dataTypeOf(std::string_view word) {
    DataType type = DataType::Other;
    findWord<dataTypeWords>(std::make_index_sequence<dataTypeWords.size()>{}, [&](auto i) {
        constexpr DataTypeWord known = dataTypeWords[i];
        if (!equalsConstant<known.word.size()>(word, known.word.data())) return false;
        type = known.type;
        return true;
    });
    return type;
}

// The operator and value form of one constraint. Taken in line in each
// layout's FILTER line writer, where the compiler would otherwise call it:
// called, the convert rows of the gate over wide queries are slower.
[[nodiscard]] constexpr Comparison comparisonOf(const entity::QueryConstraintStruct& constraint) {
    const DataType type = dataTypeOf(constraint.DataType);
    const std::string_view matchType = constraint.MatchType;
    Comparison comparison = equalityOf(type);
    findWord<comparisons>(std::make_index_sequence<comparisons.size()>{}, [&](auto i) {
        constexpr ComparisonRow row = comparisons[i];
        if (row.dataType != type || !equalsConstant<row.matchType.size()>(matchType, row.matchType.data())) return false;
        comparison = row.comparison;
        return true;
    });
    return comparison;
}

// Whether some data type knows the match type.
[[nodiscard]] constexpr bool isKnownMatchType(std::string_view matchType) {
    return std::ranges::any_of(comparisons, [&](const ComparisonRow& row) { return row.matchType == matchType; });
}

}  // namespace query2aql::aql::detail
