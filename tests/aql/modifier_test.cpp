// The aggregate RETURN line, both forms, every row of its decision table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/errors/error.h"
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
// relation 1. So paths of r0 start at entity 1 and end at entity 0, and
// both n0 and n1 are written.
entity::IncomingQueryJSON Base(std::vector<std::int64_t> returnRelations,
                               std::vector<entity::QueryModifierStruct> modifiers) {
    entity::IncomingQueryJSON record;
    // Each entity holds one constraint, so attribute index 0 names state on entity 0 and `my attr`
    // on entity 1. The space in the second name makes the rows show the backtick quoting as well.
    record.Entities = {Airports("state", "HI"), Airports("my attr", "x")};
    // The numbers are start, end, minimum and maximum depth, and -1 for an end means none. The two
    // constraints have different names, Day and Weight, so a row can tell whose attribute was
    // read.
    record.Relations = {Relation("flights", 1, 0, 1, 3, {Day15()}),
                        Relation("roads", 0, -1, 1, 1, {Constraint("Weight", "2", "int", "LT")})};
    // The returned relations pick the aggregate's form: {0} gives the form over the paths of r0,
    // an empty list the form over a node variable. The limit of 5000 is there to be overwritten,
    // since a successful conversion with a modifier sets it to -1.
    record.Return = {{0, 1}, std::move(returnRelations)};
    record.Limit = 5000;
    record.Modifiers = std::move(modifiers);
    return record;
}

// Without a line break rfind gives npos, and npos + 1 wraps to 0, so a one-line text comes back
// whole. A text that ended in a line break would give an empty string, so the expected lines also
// pin that nothing follows the RETURN line.
std::string LastLine(std::string_view text) { return std::string(text.substr(text.rfind('\n') + 1)); }

// Both views point at string literals, which live as long as the program. The label goes into each
// failure message, as the loop alone would not tell which row failed.
struct Row {
    std::string_view label;
    entity::QueryModifierStruct modifier;
    std::string_view line;
};

TEST(CreateModifierReturn, PathFormRowByRow) {
    // The modifier's arguments are the function, the selected kind, the index of the selected
    // element and the attribute index, -1 for the whole element. Modifier("COUNT", "entity", 1, 0)
    // reads so: entity 1 starts r0, hence vertices[0]; its constraint 0 is `my attr`; and COUNT
    // becomes LENGTH over unique values. Another function keeps its name and gets the values with
    // their duplicates.
    const Row rows[] = {
        {"entity the start, whole, COUNT", Modifier("COUNT", "entity", 1, -1), "RETURN LENGTH (unique(r0[*].vertices[0]))"},
        {"entity the start, whole, other", Modifier("SUM", "entity", 1, -1), "RETURN SUM (r0[*].vertices[0])"},
        {"entity the start, attribute, COUNT", Modifier("COUNT", "entity", 1, 0), "RETURN LENGTH (unique(r0[*].vertices[0].`my attr`))"},
        {"entity the start, attribute, other", Modifier("AVG", "entity", 1, 0), "RETURN AVG (r0[*].vertices[0].`my attr`)"},
        {"entity the end, whole, COUNT", Modifier("COUNT", "entity", 0, -1), "RETURN LENGTH (unique(r0[*].vertices[-1]))"},
        {"entity the end, whole, other", Modifier("MAX", "entity", 0, -1), "RETURN MAX (r0[*].vertices[-1])"},
        {"entity the end, attribute, COUNT", Modifier("COUNT", "entity", 0, 0), "RETURN LENGTH (unique(r0[*].vertices[-1].state))"},
        {"entity the end, attribute, other", Modifier("SUM", "entity", 0, 0), "RETURN SUM (r0[*].vertices[-1].state)"},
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
        // A fresh record for each row, because ConvertQuery writes the new limit into the record
        // it is given.
        entity::IncomingQueryJSON record = Base({0}, {row.modifier});
        const auto converted = service.ConvertQuery(record);
        // The next line dereferences the result, so a refused row has to end the test here. The
        // message, with its call to error(), is evaluated only when the assertion fails.
        ASSERT_TRUE(converted.has_value()) << row.label << ": " << converted.error().Message();
        EXPECT_EQ(LastLine(*converted), row.line) << row.label;
    }
}

// The vertex a path aggregate reads for a selected entity: the start of the
// paths of r0, their end when r0 is outbound (at whatever depth each path
// ends), and no other entity.
TEST(CreateModifierReturn, PathFormVertexOfTheSelectedEntity) {
    // The relation becomes relation 0, and the two indices go into a COUNT modifier on an entity.
    // The function is the same in each row, so only the vertex and the attribute vary.
    struct VertexRow {
        std::string_view label;
        entity::QueryRelationStruct first;
        std::int64_t selected;
        std::int64_t attributeIndex;
        std::string_view line;  // empty: refused
    };
    // This and inbound both have entity 1 as the relation's end, but here the paths start at
    // entity 0, while without a start they begin at entity 1. The same selected entity is
    // therefore vertices[-1] in one and vertices[0] in the other.
    const auto outbound = [](std::int64_t min, std::int64_t max) { return Relation("flights", 0, 1, min, max); };
    const auto inbound = [](std::int64_t min, std::int64_t max) { return Relation("flights", -1, 1, min, max); };
    // Paths of depth 1 to 3 hold two to four vertices, so their end has no fixed index from the
    // front; -1 counts from the back of each path. Where entity 1 is both start and end, the start
    // wins and vertices[0] is read.
    const VertexRow rows[] = {
        {"outbound, fixed depth, start", outbound(2, 2), 0, -1, "RETURN LENGTH (unique(r0[*].vertices[0]))"},
        {"outbound, fixed depth, end", outbound(2, 2), 1, -1, "RETURN LENGTH (unique(r0[*].vertices[-1]))"},
        {"outbound, fixed depth, third entity", outbound(2, 2), 2, -1, ""},
        {"outbound, variable depth, start, attribute", outbound(1, 3), 0, 0, "RETURN LENGTH (unique(r0[*].vertices[0].state))"},
        {"outbound, variable depth, end", outbound(1, 3), 1, -1, "RETURN LENGTH (unique(r0[*].vertices[-1]))"},
        {"outbound, variable depth, end, attribute", outbound(1, 3), 1, 0, "RETURN LENGTH (unique(r0[*].vertices[-1].city))"},
        {"outbound, variable depth, third entity, attribute", outbound(1, 3), 2, 0, ""},
        {"inbound, fixed depth, start", inbound(1, 1), 1, -1, "RETURN LENGTH (unique(r0[*].vertices[0]))"},
        {"inbound, variable depth, start, attribute", inbound(1, 3), 1, 0, "RETURN LENGTH (unique(r0[*].vertices[0].city))"},
        {"inbound, no end to select", inbound(1, 3), 0, -1, ""},
        {"inbound, third entity", inbound(1, 1), 2, 0, ""},
        {"outbound into itself: the start", Relation("flights", 1, 1, 1, 2), 1, -1, "RETURN LENGTH (unique(r0[*].vertices[0]))"},
        {"start below -1 counts as none", Relation("flights", -4, 1, 1, 2), 1, -1, "RETURN LENGTH (unique(r0[*].vertices[0]))"},
    };
    const Service service = NewService([](std::string_view) {});
    for (const VertexRow& row : rows) {
        entity::IncomingQueryJSON record;
        // With three entities, index 2 is in range yet on neither end of relation 0, so its
        // refusal comes from the check against the paths and not from the range check.
        record.Entities = {Airports("state", "HI"), Airports("city", "Hilo"), Airports("zip", "96720")};
        record.Relations = {row.first};
        record.Return = {{0, 1, 2}, {0}};
        record.Limit = 5000;
        record.Modifiers = {Modifier("COUNT", "entity", row.selected, row.attributeIndex)};
        // Taken before the conversion, which may change the limit, so that a refusal can be
        // compared with the untouched record.
        const entity::IncomingQueryJSON before = record;
        const auto converted = service.ConvertQuery(record);
        if (row.line.empty()) {
            ASSERT_FALSE(converted.has_value()) << row.label << ": " << *converted;
            // The expected error is built from the message alone; its kind and place are checked
            // in service_test.cpp.
            EXPECT_EQ(converted.error(), errors::New("entity referenced in modifier is on neither end of relation 0's paths"))
                << row.label;
            EXPECT_EQ(record.Limit, before.Limit) << row.label << ": a refused record keeps its limit";
        } else {
            ASSERT_TRUE(converted.has_value()) << row.label << ": " << converted.error().Message();
            EXPECT_EQ(LastLine(*converted), row.line) << row.label;
        }
    }
}

TEST(CreateModifierReturn, ElementFormRowByRow) {
    // With no returned relation the aggregate reads n<index>, whichever kind is selected.
    // Modifier("COUNT", "relation", 1, 0) takes the attribute name from relation 1, Weight, but
    // the variable from the same index, n1. Without an attribute the line is LENGTH of the
    // variable whatever the function, so SUM and AVG count too.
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
    // Two modifiers, of which only the first may show in the text; the SUM over entity 0 must
    // leave no trace.
    entity::IncomingQueryJSON record =
        Base({0}, {Modifier("COUNT", "relation", 0, -1), Modifier("SUM", "entity", 0, 0)});
    const auto converted = NewService().ConvertQuery(record);
    ASSERT_TRUE(converted.has_value());
    // Entity 1 comes first because relation 0 starts from it, then entity 0 just before relation 1
    // needs it. Neither traversal has a LIMIT, although the record asked for 5000, and the nodes
    // and edges unions are absent: the aggregate line stands in their place.
    EXPECT_EQ(Cleaned(*converted),
              "LET n1 = (FOR x IN airports FILTER x.`my attr` == \"x\" RETURN x)"
              "LET r0 = (FOR x IN n1 FOR v, e, p IN 1..3 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }"
              "FILTER v.state == \"HI\" FILTER p.edges[*].Day ALL == 15 RETURN DISTINCT p )"
              "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)"
              "LET r1 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x roads OPTIONS { uniqueEdges: \"path\" }"
              "FILTER p.edges[*].Weight ALL < 2 RETURN DISTINCT p )"
              "RETURN LENGTH (unique(r0[*].edges[**]))");
    // The dropped limit is also written back, so the caller sees in the record that none was
    // applied.
    EXPECT_EQ(record.Limit, -1);
}

}  // namespace
}  // namespace query2aql::aql
