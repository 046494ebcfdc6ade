// The FILTER lines: the comparison of every data type and match type, in the
// entity and the relation form, and the lines of a constraint list.
#include "query2aql/aql/detail/createConstraints.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"

using namespace query2aql;

namespace query2aql::aql::detail {
namespace {

using testing::Constraint;

// The lines of the list, checked against their bound.
std::string Lines(std::span<const entity::QueryConstraintStruct> constraints, char variable, ConstraintForm form) {
    // The bound adds a fixed allowance per line to the bounds of that line's name and value. It
    // takes no account of the form, so one bound has to hold for both the entity and the path
    // text. For an empty list it is 0, which then requires that nothing at all is written.
    std::size_t bound = constraints.size() * constraintLineFixedBound;
    for (const entity::QueryConstraintStruct& constraint : constraints)
        bound += nameBound(constraint.Attribute) + valueBound(constraint.Value);
    // The lambda is invocable with a Text, so Written runs it instead of filling a template with
    // it. Going past the bound is recorded as a failure and the text is still returned, so every
    // test that calls Lines or Comparison checks the bound as well.
    return testing::Written(
        [&](Text<>& text) { createConstraintStatements(text, constraints, variable, form); }, bound);
}

// The comparison of one constraint: its line without the keyword and the blanks.
std::string Comparison(const entity::QueryConstraintStruct& constraint, char variable, ConstraintForm form) {
    // The span views the caller's constraint as a list of one, without a copy. A list of one has
    // just the FILTER line, so no AND line can follow.
    const std::string line = Lines({&constraint, 1}, variable, form);
    const std::string_view head = "\tFILTER ";
    const std::string_view tail = " \n";
    // ASSERT_TRUE would need a function returning void, so a wrong frame is recorded here and the
    // cut below still runs.
    EXPECT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
    // For "\tFILTER x.a != 3 \n" the line has 18 characters, the head 8 and the tail 2, which
    // leaves the 8 characters of "x.a != 3".
    return line.substr(head.size(), line.size() - head.size() - tail.size());
}

// One constraint and its expected text in both forms. The views point at string literals, so they
// stay valid for the whole run.
struct ComparisonRow {
    std::string_view dataType;
    // A word that the data type has no operator for falls back to equality: "GT" on a string,
    // "contains" on an int and "neq" in lower case all give ==.
    std::string_view matchType;
    // For string types the value is quoted even when it looks like a number. For the others its
    // own text decides: 3, -2.5 and true stay bare, while 007, abc, the empty value and "1 OR
    // true" become string literals, so that a value cannot turn into part of the expression.
    std::string_view value;
    std::string_view entityForm;    // on x
    // A path has many edges, so the comparison must hold for ALL of them. Matching by pattern runs
    // LIKE on each edge and compares the results with true, or with false for "excludes".
    std::string_view relationForm;  // on p
};

// Attribute "a" throughout.
const ComparisonRow comparisonRows[] = {
    // "string", and "text" read as "string"
    {"string", "NEQ", "v", R"(x.a != "v")", R"(p.edges[*].a ALL != "v")"},
    {"string", "contains", "v", R"(x.a LIKE "%v%")", R"(p.edges[* RETURN LIKE(CURRENT.a, "%v%")] ALL == true)"},
    {"string", "excludes", "v", R"(x.a NOT LIKE "%v%")", R"(p.edges[* RETURN LIKE(CURRENT.a, "%v%")] ALL == false)"},
    {"string", "exact", "v", R"(x.a == "v")", R"(p.edges[*].a ALL == "v")"},
    {"string", "EQ", "5", R"(x.a == "5")", R"(p.edges[*].a ALL == "5")"},
    {"string", "GT", "5", R"(x.a == "5")", R"(p.edges[*].a ALL == "5")"},
    {"string", "LET", "5", R"(x.a == "5")", R"(p.edges[*].a ALL == "5")"},
    {"string", "", "", R"(x.a == "")", R"(p.edges[*].a ALL == "")"},
    {"text", "exact", "GL", R"(x.a == "GL")", R"(p.edges[*].a ALL == "GL")"},
    {"text", "NEQ", "6", R"(x.a != "6")", R"(p.edges[*].a ALL != "6")"},
    {"text", "contains", "G", R"(x.a LIKE "%G%")", R"(p.edges[* RETURN LIKE(CURRENT.a, "%G%")] ALL == true)"},
    {"text", "excludes", "G", R"(x.a NOT LIKE "%G%")", R"(p.edges[* RETURN LIKE(CURRENT.a, "%G%")] ALL == false)"},
    // "int", and "number" read as "int"
    {"int", "NEQ", "3", "x.a != 3", "p.edges[*].a ALL != 3"},
    {"int", "GT", "3", "x.a > 3", "p.edges[*].a ALL > 3"},
    {"int", "LT", "3", "x.a < 3", "p.edges[*].a ALL < 3"},
    {"int", "GET", "3", "x.a >= 3", "p.edges[*].a ALL >= 3"},
    {"int", "LET", "3", "x.a <= 3", "p.edges[*].a ALL <= 3"},
    {"int", "EQ", "3", "x.a == 3", "p.edges[*].a ALL == 3"},
    {"int", "exact", "3", "x.a == 3", "p.edges[*].a ALL == 3"},
    {"int", "contains", "3", "x.a == 3", "p.edges[*].a ALL == 3"},
    {"int", "excludes", "3", "x.a == 3", "p.edges[*].a ALL == 3"},
    {"int", "EQ", "", R"(x.a == "")", R"(p.edges[*].a ALL == "")"},
    {"int", "GT", "abc", R"(x.a > "abc")", R"(p.edges[*].a ALL > "abc")"},
    {"int", "EQ", "007", R"(x.a == "007")", R"(p.edges[*].a ALL == "007")"},
    {"int", "LT", "-2.5", "x.a < -2.5", "p.edges[*].a ALL < -2.5"},
    {"int", "EQ", "1 OR true", R"(x.a == "1 OR true")", R"(p.edges[*].a ALL == "1 OR true")"},
    {"number", "GT", "6", "x.a > 6", "p.edges[*].a ALL > 6"},
    {"number", "GET", "6", "x.a >= 6", "p.edges[*].a ALL >= 6"},
    {"number", "NEQ", "6", "x.a != 6", "p.edges[*].a ALL != 6"},
    {"number", "contains", "6", "x.a == 6", "p.edges[*].a ALL == 6"},
    // every other data type: equality or inequality, bare value
    {"bool", "NEQ", "true", "x.a != true", "p.edges[*].a ALL != true"},
    {"bool", "EQ", "true", "x.a == true", "p.edges[*].a ALL == true"},
    {"bool", "GT", "3", "x.a == 3", "p.edges[*].a ALL == 3"},
    {"bool", "contains", "v", R"(x.a == "v")", R"(p.edges[*].a ALL == "v")"},
    {"", "", "false", "x.a == false", "p.edges[*].a ALL == false"},
    // words are compared exactly, with regard to case
    {"String", "NEQ", "3", "x.a != 3", "p.edges[*].a ALL != 3"},
    {"INT", "GT", "3", "x.a == 3", "p.edges[*].a ALL == 3"},
    {"Number", "GT", "3", "x.a == 3", "p.edges[*].a ALL == 3"},
    {"int", "neq", "3", "x.a == 3", "p.edges[*].a ALL == 3"},
    {"string", "Contains", "v", R"(x.a == "v")", R"(p.edges[*].a ALL == "v")"},
    {"string ", "NEQ", "v", R"(x.a != "v")", R"(p.edges[*].a ALL != "v")"},
};

TEST(CreateConstraintBoolExpression, DecisionTableRowByRow) {
    for (const ComparisonRow& row : comparisonRows) {
        const auto constraint = Constraint("a", std::string(row.value), std::string(row.dataType),
                                           std::string(row.matchType));
        // The quotes in the label make empty words and trailing blanks visible, as in the row for
        // "string ".
        const std::string label = "dataType \"" + std::string(row.dataType) + "\", matchType \"" +
                                  std::string(row.matchType) + "\", value \"" + std::string(row.value) + "\"";
        EXPECT_EQ(Comparison(constraint, 'x', ConstraintForm::Entity), row.entityForm) << label;
        EXPECT_EQ(Comparison(constraint, 'p', ConstraintForm::Path), row.relationForm) << label;
    }
}

TEST(CreateConstraintBoolExpression, AttributesAndValuesByTheirWritingRules) {
    struct Row {
        entity::QueryConstraintStruct constraint;
        bool isRelation;
        std::string_view written;
    };
    const Row rows[] = {
        {Constraint("my attr", "say \"hi\"", "string", "exact"), false, R"(v.`my attr` == "say \"hi\"")"},
        {Constraint("a.filter", "x\\y", "string", "NEQ"), false, R"(v.a.`filter` != "x\\y")"},
        {Constraint("1st", "1", "int", "EQ"), true, "v.edges[*].`1st` ALL == 1"},
        {Constraint("Return", "%", "string", "contains"), true,
         R"(v.edges[* RETURN LIKE(CURRENT.`Return`, "%%%")] ALL == true)"},
        {Constraint("a`b", "\"", "string", "excludes"), false, R"(v.`a\`b` NOT LIKE "%\"%")"},
        // A pattern's backslash is doubled, then escaped, on either form.
        {Constraint("a", "a\\", "string", "contains"), false, R"(v.a LIKE "%a\\\\%")"},
        {Constraint("a", "a\\b", "text", "excludes"), false, R"(v.a NOT LIKE "%a\\\\b%")"},
        {Constraint("a", "a\\", "string", "contains"), true, R"(v.edges[* RETURN LIKE(CURRENT.a, "%a\\\\%")] ALL == true)"},
        {Constraint("a", "\\\"_", "string", "excludes"), true,
         R"(v.edges[* RETURN LIKE(CURRENT.a, "%\\\\\"_%")] ALL == false)"},
        // Only patterns double them.
        {Constraint("a", "a\\", "string", "exact"), false, R"(v.a == "a\\")"},
        {Constraint("", "", "int", "EQ"), false, R"(v.`` == "")"},
    };
    for (const Row& row : rows) {
        const auto form = row.isRelation ? ConstraintForm::Path : ConstraintForm::Entity;
        EXPECT_EQ(Comparison(row.constraint, 'v', form), row.written) << "attribute \"" << row.constraint.Attribute << "\"";
    }
}

TEST(CreateConstraintStatements, OneFilterLineThenAndLinesInListOrder) {
    // The three differ in quoting and operator, which shows that each line follows its own
    // constraint and not the one before it.
    const std::vector<entity::QueryConstraintStruct> three = {
        Constraint("state", "HI", "string", "exact"),
        Constraint("zetels", "6", "number", "GT"),
        Constraint("city", "Hilo", "string", "NEQ"),
    };
    struct Row {
        std::string_view label;
        std::vector<entity::QueryConstraintStruct> constraints;
        char name;
        bool isRelation;
        // The whole text, with the leading tabs and the blank before each line break that
        // Comparison cuts away.
        std::string_view lines;
    };
    // An empty list must give no text, since a FILTER with no condition after it would not be
    // valid AQL.
    const Row rows[] = {
        {"empty list", {}, 'x', false, ""},
        {"one, entity form", {three[0]}, 'x',  false,
         "\tFILTER x.state == \"HI\" \n"},
        {"one, relation form", {testing::Day15()}, 'p', true,
         "\tFILTER p.edges[*].Day ALL == 15 \n"},
        {"three, entity form", three, 'v', false,
         "\tFILTER v.state == \"HI\" \n"
         "\tAND v.zetels > 6 \n"
         "\tAND v.city != \"Hilo\" \n"},
        {"three, relation form", three, 'p', true,
         "\tFILTER p.edges[*].state ALL == \"HI\" \n"
         "\tAND p.edges[*].zetels ALL > 6 \n"
         "\tAND p.edges[*].city ALL != \"Hilo\" \n"},
    };
    for (const Row& row : rows) {
        const auto form = row.isRelation ? ConstraintForm::Path : ConstraintForm::Entity;
        EXPECT_EQ(Lines(row.constraints, row.name, form), row.lines) << row.label;
    }
}

// Patterns grow the most: in the first value each quote becomes two characters and each backslash
// four, so 4 characters become 12, before the two % and the enclosing quotes.
TEST(ConstraintStatementsBound, HoldsForTheLongestForms) {
    // Every character escaped, the longest operator, the relation LIKE form.
    const std::vector<entity::QueryConstraintStruct> worst = {
        Constraint("``\\\\", "\"\"\\\\", "string", "excludes"),
        Constraint("`", "\"", "string", "contains"),
        Constraint("_._._", "\\", "text", "NOT"),
        Constraint("", "", "bool", "NEQ"),
    };
    for (const auto form : {ConstraintForm::Entity, ConstraintForm::Path}) {
        // Empty output would meet any bound, so the text must also be shown to exist.
        EXPECT_FALSE(Lines(worst, 'p', form).empty());  // the bound is checked by Lines
    }
}

}  // namespace
}  // namespace query2aql::aql::detail
