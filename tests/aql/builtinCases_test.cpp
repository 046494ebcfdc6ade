// The documents of the built-in conversion cases, built as records, and the
// texts those cases store, compared the way each case compares them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "query2aql/aql/queryConverter.h"
#include "fixtures.h"

using namespace query2aql;

namespace query2aql::aql {
namespace {

using testing::Airports;
using testing::Cleaned;
using testing::Constraint;
using testing::Day15;
using testing::Entity;
using testing::Modifier;
using testing::Relation;
using testing::WithoutWhitespace;

entity::IncomingQueryJSON Record() {
    entity::IncomingQueryJSON record;
    record.Limit = 5000;
    return record;
}

entity::IncomingQueryJSON OneAirport(entity::QueryEntityStruct airport) {
    entity::IncomingQueryJSON record = Record();
    record.Entities = {std::move(airport)};
    record.Return.Entities = {0};
    return record;
}

entity::IncomingQueryJSON WithModifier(entity::IncomingQueryJSON record, entity::QueryModifierStruct modifier) {
    record.Modifiers = {std::move(modifier)};
    return record;
}

entity::IncomingQueryJSON MultipleEntityTypes() {
    entity::IncomingQueryJSON record = Record();
    record.DatabaseName = "test";
    record.Return = {{0, 1}, {0}};
    record.Entities = {Entity("kamerleden", {Constraint("partij", "GL", "text", "exact")}),
                       Entity("partijen", {Constraint("zetels", "6", "number", "GT")})};
    record.Relations = {Relation("lid_van", 0, 1)};
    return record;
}

entity::IncomingQueryJSON RelationWithConstraint() {
    entity::IncomingQueryJSON record = OneAirport(Airports("state", "HI"));
    record.Return.Relations = {0};
    record.Relations = {Relation("flights", 0, -1, 1, 1, {Day15()})};
    return record;
}

entity::IncomingQueryJSON ModifierCountEntitySwap() {
    entity::IncomingQueryJSON record = Record();
    record.DatabaseName = "TweedeKamer";
    record.Return = {{0, 1}, {0}};
    record.Entities = {Entity("partijen"), Entity("kamerleden")};
    record.Relations = {Relation("lid_van", 1, 0)};
    record.Modifiers = {Modifier("COUNT", "entity", 1, -1)};
    return record;
}

entity::IncomingQueryJSON RelationWithInOutConstraint() {
    entity::IncomingQueryJSON record = Record();
    record.Return = {{0, 1}, {0}};
    record.Entities = {Airports("city", "San Francisco"), Airports("state", "HI")};
    record.Relations = {Relation("flights", 1, 0, 1, 3, {Day15()})};
    return record;
}

entity::IncomingQueryJSON TwoRelations() {
    entity::IncomingQueryJSON record = Record();
    record.Return = {{0, 1, 2}, {0, 1}};
    record.Entities = {Airports("city", "New York"), Airports("city", "San Francisco"), Airports("state", "HI")};
    record.Relations = {Relation("flights", 2, 1, 1, 3, {Day15()}), Relation("flights", 0, -1)};
    return record;
}

entity::IncomingQueryJSON RelationWithOnlyToNode(std::int64_t from) {
    entity::IncomingQueryJSON record = OneAirport(Airports("city", "San Francisco"));
    record.Return.Relations = {0};
    record.Relations = {Relation("flights", from, 0)};
    return record;
}

entity::IncomingQueryJSON DoubleWITH() {
    entity::IncomingQueryJSON record = Record();
    record.DatabaseName = "test";
    record.Return = {{0, 1, 2, 3}, {0, 1}};
    record.Entities = {Entity("kamerleden"), Entity("partijen"), Entity("kamerleden"), Entity("commissies")};
    record.Relations = {Relation("lid_van", 0, 1), Relation("onderdeel_van", 2, 3)};
    return record;
}

enum class Mode {
    exact,              // the text as returned
    convertedCleaned,   // line feeds and tabs removed from the converted text
    bothCleaned,        // line feeds and tabs removed from both
    withoutWhitespace,  // blanks, tabs and line feeds removed from both
};

struct BuiltinCase {
    std::string_view name;
    entity::IncomingQueryJSON record;
    Mode mode;
    std::string_view stored;
};

TEST(BuiltinCases, ConvertToTheStoredTexts) {
    const BuiltinCase cases[] = {
        {"TestEmptyQueryConversion", Record(), Mode::exact,
         "\nLET nodes = first(RETURN UNION_DISTINCT([],[]))\nLET edges = first(RETURN UNION_DISTINCT([],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"TestMultipleEntityTypes", MultipleEntityTypes(), Mode::bothCleaned,
         "WITH partijen\nLET n0 = (\n\tFOR x IN kamerleden \n\tFILTER x.partij == \"GL\" \n\tRETURN x\n)\nLET r0 = (\n\tFOR x IN n0 \n\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n\tOPTIONS { uniqueEdges: \"path\" }\n\tFILTER v.zetels > 6 \n\tLIMIT 5000 \nRETURN DISTINCT p )\n\nLET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))\nLET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"TestEntityOneAttributeQuery", OneAirport(Airports("state", "HI")), Mode::convertedCleaned,
         "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))LET edges = first(RETURN UNION_DISTINCT([],[]))RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"TestRelationWithConstraint", RelationWithConstraint(), Mode::convertedCleaned,
         "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER p.edges[*].Day ALL == 15 LIMIT 5000 RETURN DISTINCT p )LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"TestModifierCountEntity", WithModifier(OneAirport(Airports("state", "HI")), Modifier("COUNT", "entity", 0, -1)), Mode::convertedCleaned,
         "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)RETURN LENGTH (n0)"},
        {"TestModifierCountEntityAttribute", WithModifier(OneAirport(Airports("state", "HI")), Modifier("SUM", "entity", 0, 0)), Mode::convertedCleaned,
         "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)RETURN SUM (n0[*].state)"},
        {"TestModifierCountRelation", WithModifier(RelationWithConstraint(), Modifier("COUNT", "relation", 0, -1)), Mode::convertedCleaned,
         "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER p.edges[*].Day ALL == 15 RETURN DISTINCT p )RETURN LENGTH (unique(r0[*].edges[**]))"},
        {"TestModifierCountEntitySwap", ModifierCountEntitySwap(), Mode::convertedCleaned,
         "WITH partijenLET n1 = (FOR x IN kamerleden RETURN x)LET r0 = (FOR x IN n1 FOR v, e, p IN 1..1 OUTBOUND x lid_van OPTIONS { uniqueEdges: \"path\" }RETURN DISTINCT p )RETURN LENGTH (unique(r0[*].vertices[0]))"},
        {"TestModifierCountRelationAttribute", WithModifier(RelationWithConstraint(), Modifier("AVG", "relation", 0, 0)), Mode::convertedCleaned,
         "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER p.edges[*].Day ALL == 15 RETURN DISTINCT p )RETURN AVG (r0[*].edges[**].Day)"},
        {"TestRelationWithInOutConstraint", RelationWithInOutConstraint(), Mode::convertedCleaned,
         "LET n1 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n1 FOR v, e, p IN 1..3 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER v.city == \"San Francisco\" FILTER p.edges[*].Day ALL == 15 LIMIT 5000 RETURN DISTINCT p )LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"TestTwoRelations", TwoRelations(), Mode::convertedCleaned,
         "LET n2 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n2 FOR v, e, p IN 1..3 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER v.city == \"San Francisco\" FILTER p.edges[*].Day ALL == 15 LIMIT 5000 RETURN DISTINCT p )LET n0 = (FOR x IN airports FILTER x.city == \"New York\" RETURN x)LET r1 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }LIMIT 5000 RETURN DISTINCT p )LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), flatten(r1[**].vertices), [],[]))LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), flatten(r1[**].edges), [],[]))RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"TestRelationWithOnlyToNode", RelationWithOnlyToNode(-1), Mode::convertedCleaned,
         "LET n0 = (FOR x IN airports FILTER x.city == \"San Francisco\" RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 INBOUND x flights OPTIONS { uniqueEdges: \"path\" }LIMIT 5000 RETURN DISTINCT p )LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"TestNoRelationsField", OneAirport(Airports("city", "San Francisco")), Mode::convertedCleaned,
         "LET n0 = (FOR x IN airports FILTER x.city == \"San Francisco\" RETURN x)LET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))LET edges = first(RETURN UNION_DISTINCT([],[]))RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"TestDoubleWITH", DoubleWITH(), Mode::withoutWhitespace,
         "WITH partijen, commissies LET n0 = (FOR x IN kamerleden RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x lid_van OPTIONS { uniqueEdges: \"path\" } LIMIT 5000 RETURN DISTINCT p ) LET n2 = (FOR x IN kamerleden RETURN x)\tLET r1 = (FOR x IN n2 FOR v, e, p IN 1..1 OUTBOUND x onderdeel_van OPTIONS { uniqueEdges: \"path\" } LIMIT 5000\tRETURN DISTINCT p ) LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), flatten(r1[**].vertices), [],[]))\tLET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), flatten(r1[**].edges), [],[])) RETURN {\"vertices\":nodes, \"edges\":edges }"},
    };
    const Service service = NewService();
    for (const BuiltinCase& builtin : cases) {
        entity::IncomingQueryJSON record = builtin.record;
        const auto converted = service.ConvertQuery(record);
        ASSERT_TRUE(converted.has_value()) << builtin.name << ": " << converted.error().Message();
        switch (builtin.mode) {
        case Mode::exact:
            EXPECT_EQ(*converted, builtin.stored) << builtin.name;
            break;
        case Mode::convertedCleaned:
            EXPECT_EQ(Cleaned(*converted), builtin.stored) << builtin.name;
            break;
        case Mode::bothCleaned:
            EXPECT_EQ(Cleaned(*converted), Cleaned(builtin.stored)) << builtin.name;
            break;
        case Mode::withoutWhitespace:
            EXPECT_EQ(WithoutWhitespace(*converted), WithoutWhitespace(builtin.stored)) << builtin.name;
            break;
        }
    }
}

TEST(BuiltinCases, MultipleEntityTypesByteForByte) {
    entity::IncomingQueryJSON record = MultipleEntityTypes();
    const auto converted = NewService().ConvertQuery(record);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(*converted,
              "WITH partijen\n"
              "LET n0 = (\n"
              "\tFOR x IN kamerleden \n"
              "\tFILTER x.partij == \"GL\" \n"
              "\tRETURN x\n"
              ")\n"
              "LET r0 = (\n"
              "\tFOR x IN n0 \n"
              "\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n"
              "\tOPTIONS { uniqueEdges: \"path\" }\n"
              "\tFILTER v.zetels > 6 \n"
              "\tLIMIT 5000 \n"
              "RETURN DISTINCT p )\n"
              "\n"
              "LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))\n"
              "LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))\n"
              "RETURN {\"vertices\":nodes, \"edges\":edges }");
}

TEST(BuiltinCases, DoubleWITHListsTheCollectionsInOrderOfFirstEntry) {
    entity::IncomingQueryJSON record = DoubleWITH();
    const auto converted = NewService().ConvertQuery(record);
    ASSERT_TRUE(converted.has_value());
    EXPECT_TRUE(converted->starts_with("WITH partijen, commissies\nLET n0 = (\n")) << *converted;
}

TEST(BuiltinCases, StartBelowMinusOneConvertsLikeNoStart) {
    entity::IncomingQueryJSON minusOne = RelationWithOnlyToNode(-1);
    entity::IncomingQueryJSON minusFour = RelationWithOnlyToNode(-4);
    const Service service = NewService();
    const auto expected = service.ConvertQuery(minusOne);
    const auto converted = service.ConvertQuery(minusFour);
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(converted.has_value()) << converted.error().Message();
    EXPECT_EQ(*converted, *expected);
}

}  // namespace
}  // namespace query2aql::aql
