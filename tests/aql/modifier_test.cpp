// The aggregate RETURN line, both forms, every row of its decision table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/queryConverter.h"
#include "fixtures.h"

using namespace query2aql;

namespace query2aql::aql {
namespace {

using testing::Airports;
using testing::Cleaned;
using testing::Constraint;
using testing::Day15;
using testing::Modifier;
using testing::Relation;

// Entity 1 starts relation 0 (depth 1..3) towards entity 0; entity 0 starts
// relation 1. So F is 1 and D is 3, and both n0 and n1 are written.
entity::IncomingQueryJSON Base(std::vector<std::int64_t> returnRelations,
                               std::vector<entity::QueryModifierStruct> modifiers) {
    entity::IncomingQueryJSON record;
    record.Entities = {Airports("state", "HI"), Airports("my attr", "x")};
    record.Relations = {Relation("flights", 1, 0, 1, 3, {Day15()}),
                        Relation("roads", 0, -1, 1, 1, {Constraint("Weight", "2", "int", "LT")})};
    record.Return = {{0, 1}, std::move(returnRelations)};
    record.Limit = 5000;
    record.Modifiers = std::move(modifiers);
    return record;
}

std::string LastLine(std::string_view text) { return std::string(text.substr(text.rfind('\n') + 1)); }

struct Row {
    std::string_view label;
    entity::QueryModifierStruct modifier;
    std::string_view line;
};

TEST(CreateModifierReturn, PathFormRowByRow) {
    const Row rows[] = {
        {"entity F, whole, COUNT", Modifier("COUNT", "entity", 1, -1), "RETURN LENGTH (unique(r0[*].vertices[0]))"},
        {"entity F, whole, other", Modifier("SUM", "entity", 1, -1), "RETURN SUM (r0[*].vertices[0])"},
        {"entity F, attribute, COUNT", Modifier("COUNT", "entity", 1, 0), "RETURN LENGTH (unique(r0[*].vertices[0].`my attr`))"},
        {"entity F, attribute, other", Modifier("AVG", "entity", 1, 0), "RETURN AVG (r0[*].vertices[0].`my attr`)"},
        {"entity not F, whole, COUNT", Modifier("COUNT", "entity", 0, -1), "RETURN LENGTH (unique(r0[*].vertices[3]))"},
        {"entity not F, whole, other", Modifier("MAX", "entity", 0, -1), "RETURN MAX (r0[*].vertices[3])"},
        {"entity not F, attribute, COUNT", Modifier("COUNT", "entity", 0, 0), "RETURN LENGTH (unique(r0[*].vertices[3].state))"},
        {"entity not F, attribute, other", Modifier("SUM", "entity", 0, 0), "RETURN SUM (r0[*].vertices[3].state)"},
        {"relation, whole, COUNT", Modifier("COUNT", "relation", 0, -1), "RETURN LENGTH (unique(r0[*].edges[**]))"},
        {"relation, whole, other", Modifier("MIN", "relation", 0, -1), "RETURN MIN (r0[*].edges[**])"},
        {"relation, attribute, COUNT", Modifier("COUNT", "relation", 0, 0), "RETURN LENGTH (unique(r0[*].edges[**].Day))"},
        {"relation, attribute, other", Modifier("AVG", "relation", 0, 0), "RETURN AVG (r0[*].edges[**].Day)"},
        // always the paths of r0, whichever relation is selected
        {"relation 1's attribute on r0", Modifier("SUM", "relation", 1, 0), "RETURN SUM (r0[*].edges[**].Weight)"},
        // exact, case-sensitive words
        {"\"Entity\" selects a relation", Modifier("COUNT", "Entity", 1, -1), "RETURN LENGTH (unique(r0[*].edges[**]))"},
        {"\"count\" is a function name", Modifier("count", "relation", 0, -1), "RETURN count (r0[*].edges[**])"},
        {"function names by the name rule", Modifier("MY AGG(", "relation", 0, -1), "RETURN `MY AGG(` (r0[*].edges[**])"},
        {"reserved function name", Modifier("Filter", "relation", 0, -1), "RETURN `Filter` (r0[*].edges[**])"},
        {"empty function name", Modifier("", "relation", 0, -1), "RETURN `` (r0[*].edges[**])"},
    };
    const Service service = NewService();
    for (const Row& row : rows) {
        entity::IncomingQueryJSON record = Base({0}, {row.modifier});
        const auto converted = service.ConvertQuery(record);
        ASSERT_TRUE(converted.has_value()) << row.label << ": " << converted.error().Message();
        EXPECT_EQ(LastLine(*converted), row.line) << row.label;
    }
}

TEST(CreateModifierReturn, ElementFormRowByRow) {
    const Row rows[] = {
        {"whole, COUNT", Modifier("COUNT", "entity", 1, -1), "RETURN LENGTH (n1)"},
        {"whole, other: still a count", Modifier("SUM", "entity", 0, -1), "RETURN LENGTH (n0)"},
        {"whole, relation selected", Modifier("AVG", "relation", 1, -1), "RETURN LENGTH (n1)"},
        {"attribute, COUNT", Modifier("COUNT", "entity", 1, 0), "RETURN LENGTH (unique(n1[*].`my attr`))"},
        {"attribute, other", Modifier("SUM", "entity", 0, 0), "RETURN SUM (n0[*].state)"},
        {"relation's attribute on a node variable", Modifier("COUNT", "relation", 1, 0), "RETURN LENGTH (unique(n1[*].Weight))"},
        {"relation's attribute, other", Modifier("AVG", "relation", 0, 0), "RETURN AVG (n0[*].Day)"},
        {"function names by the name rule", Modifier("my-agg", "entity", 0, 0), "RETURN `my-agg` (n0[*].state)"},
    };
    const Service service = NewService();
    for (const Row& row : rows) {
        entity::IncomingQueryJSON record = Base({}, {row.modifier});
        const auto converted = service.ConvertQuery(record);
        ASSERT_TRUE(converted.has_value()) << row.label << ": " << converted.error().Message();
        EXPECT_EQ(LastLine(*converted), row.line) << row.label;
    }
}

TEST(CreateModifierReturn, ReplacesTheUnionAndDropsEveryLimit) {
    entity::IncomingQueryJSON record =
        Base({0}, {Modifier("COUNT", "relation", 0, -1), Modifier("SUM", "entity", 0, 0)});
    const auto converted = NewService().ConvertQuery(record);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(Cleaned(*converted),
              "LET n1 = (FOR x IN airports FILTER x.`my attr` == \"x\" RETURN x)"
              "LET r0 = (FOR x IN n1 FOR v, e, p IN 1..3 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }"
              "FILTER v.state == \"HI\" FILTER p.edges[*].Day ALL == 15 RETURN DISTINCT p )"
              "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)"
              "LET r1 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x roads OPTIONS { uniqueEdges: \"path\" }"
              "FILTER p.edges[*].Weight ALL < 2 RETURN DISTINCT p )"
              "RETURN LENGTH (unique(r0[*].edges[**]))");
    EXPECT_EQ(record.Limit, -1);
}

}  // namespace
}  // namespace query2aql::aql
