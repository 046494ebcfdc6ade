// The documents of the built-in conversion cases, built as records, and the
// texts those cases store, compared the way each case compares them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/aql/queryConverter.h"
#include "fixtures.h"
#include "tests/support/references.h"

using namespace query2aql;

namespace query2aql::aql {
namespace {

using testing::Airports;
using testing::Constraint;
using testing::Day15;
using testing::Entity;
using testing::Modifier;
using testing::Relation;

// The record starts with a limit and nothing to return, so each builder below fills in its own
// entities, relations and return indices. Used alone it is the empty query case.
entity::IncomingQueryJSON Record() {
    entity::IncomingQueryJSON record;
    record.Limit = 5000;
    return record;
}

// Return.Entities holds indices into Entities, so 0 names the single airport given here.
// Return.Relations stays empty; a builder that adds a relation must also add its index there.
entity::IncomingQueryJSON OneAirport(entity::QueryEntityStruct airport) {
    entity::IncomingQueryJSON record = Record();
    record.Entities = {std::move(airport)};
    record.Return.Entities = {0};
    return record;
}

// Takes the record by value, so one base record can serve several cases. Any modifiers it had are
// replaced by this one. A last Modifier argument of -1 picks no attribute; 0 picks the attribute
// of the first constraint, so the record needs a constraint at that index.
entity::IncomingQueryJSON WithModifier(entity::IncomingQueryJSON record, entity::QueryModifierStruct modifier) {
    record.Modifiers = {std::move(modifier)};
    return record;
}

entity::IncomingQueryJSON MultipleEntityTypes() {
    entity::IncomingQueryJSON record = Record();
    record.DatabaseName = "test";
    // The first list holds entity indices, the second relation indices.
    record.Return = {{0, 1}, {0}};
    record.Entities = {Entity("kamerleden", {Constraint("partij", "GL", "text", "exact")}),
                       Entity("partijen", {Constraint("zetels", "6", "number", "GT")})};
    record.Relations = {Relation("lid_van", 0, 1)};
    return record;
}

// The relation starts at entity 0 and its end is -1, which means no end entity. Its Day15
// constraint sits at index 0, where the AVG case looks for the attribute to aggregate.
entity::IncomingQueryJSON RelationWithConstraint() {
    entity::IncomingQueryJSON record = OneAirport(Airports("state", "HI"));
    record.Return.Relations = {0};
    record.Relations = {Relation("flights", 0, -1, 1, 1, {Day15()})};
    return record;
}

// The relation runs from entity 1 to entity 0, against the order of the list. The modifier counts
// entity 1, kamerleden, so mixing up list order and direction would count partijen instead.
entity::IncomingQueryJSON ModifierCountEntitySwap() {
    entity::IncomingQueryJSON record = Record();
    record.DatabaseName = "TweedeKamer";
    record.Return = {{0, 1}, {0}};
    record.Entities = {Entity("partijen"), Entity("kamerleden")};
    record.Relations = {Relation("lid_van", 1, 0)};
    record.Modifiers = {Modifier("COUNT", "entity", 1, -1)};
    return record;
}

// The start is entity 1, Hawaii, and the end entity 0, San Francisco, both with a filter of their
// own. The traversal goes one to three steps deep.
entity::IncomingQueryJSON RelationWithInOutConstraint() {
    entity::IncomingQueryJSON record = Record();
    record.Return = {{0, 1}, {0}};
    record.Entities = {Airports("city", "San Francisco"), Airports("state", "HI")};
    record.Relations = {Relation("flights", 1, 0, 1, 3, {Day15()})};
    return record;
}

// The first relation goes from entity 2 to entity 1, the second starts at entity 0 and has no end.
// The starts are therefore out of list order, and all three entities and both relations are
// returned.
entity::IncomingQueryJSON TwoRelations() {
    entity::IncomingQueryJSON record = Record();
    record.Return = {{0, 1, 2}, {0, 1}};
    record.Entities = {Airports("city", "New York"), Airports("city", "San Francisco"), Airports("state", "HI")};
    record.Relations = {Relation("flights", 2, 1, 1, 3, {Day15()}), Relation("flights", 0, -1)};
    return record;
}

// The only entity is the end of the relation. The start is a parameter so that different negative
// values, each meaning no start, can be compared on an otherwise equal record.
entity::IncomingQueryJSON RelationWithOnlyToNode(std::int64_t from) {
    entity::IncomingQueryJSON record = OneAirport(Airports("city", "San Francisco"));
    record.Return.Relations = {0};
    record.Relations = {Relation("flights", from, 0)};
    return record;
}

// Two separate relations, 0 to 1 and 2 to 3, whose starts share the collection kamerleden while
// their ends differ.
entity::IncomingQueryJSON DoubleWITH() {
    entity::IncomingQueryJSON record = Record();
    record.DatabaseName = "test";
    record.Return = {{0, 1, 2, 3}, {0, 1}};
    record.Entities = {Entity("kamerleden"), Entity("partijen"), Entity("kamerleden"), Entity("commissies")};
    record.Relations = {Relation("lid_van", 0, 1), Relation("onderdeel_van", 2, 3)};
    return record;
}

// The name is both the key for looking up the stored text and the label in failure messages, so it
// must match the stored case exactly.
struct BuiltinCase {
    std::string_view name;
    entity::IncomingQueryJSON record;
};

TEST(BuiltinCases, ConvertToTheStoredTexts) {
    const BuiltinCase cases[] = {
        {"TestEmptyQueryConversion", Record()},
        {"TestMultipleEntityTypes", MultipleEntityTypes()},
        {"TestEntityOneAttributeQuery", OneAirport(Airports("state", "HI"))},
        {"TestRelationWithConstraint", RelationWithConstraint()},
        {"TestModifierCountEntity", WithModifier(OneAirport(Airports("state", "HI")), Modifier("COUNT", "entity", 0, -1))},
        {"TestModifierCountEntityAttribute", WithModifier(OneAirport(Airports("state", "HI")), Modifier("SUM", "entity", 0, 0))},
        {"TestModifierCountRelation", WithModifier(RelationWithConstraint(), Modifier("COUNT", "relation", 0, -1))},
        {"TestModifierCountEntitySwap", ModifierCountEntitySwap()},
        {"TestModifierCountRelationAttribute", WithModifier(RelationWithConstraint(), Modifier("AVG", "relation", 0, 0))},
        {"TestRelationWithInOutConstraint", RelationWithInOutConstraint()},
        {"TestTwoRelations", TwoRelations()},
        {"TestRelationWithOnlyToNode", RelationWithOnlyToNode(-1)},
        {"TestNoRelationsField", OneAirport(Airports("city", "San Francisco"))},
        {"TestDoubleWITH", DoubleWITH()},
    };
    const Service service = NewService();
    for (const BuiltinCase& builtin : cases) {
        // The table is const, so conversion works on a copy of the record.
        entity::IncomingQueryJSON record = builtin.record;
        const auto converted = service.ConvertQuery(record);
        ASSERT_TRUE(converted.has_value()) << builtin.name << ": " << converted.error().Message();
        // Both texts go through the same comparison rule for the named case, so neither side is
        // adjusted alone. The assertion above must come first, since a failed conversion has no
        // text to dereference.
        const auto [got, stored] = support::AsTheCaseCompares(support::ReferenceNamed(builtin.name), *converted);
        EXPECT_EQ(got, stored) << builtin.name;
    }
}

TEST(BuiltinCases, MultipleEntityTypesByteForByte) {
    entity::IncomingQueryJSON record = MultipleEntityTypes();
    const auto converted = NewService().ConvertQuery(record);
    ASSERT_TRUE(converted.has_value());
    // Compared directly, without AsTheCaseCompares, so a changed blank or line feed fails too.
    EXPECT_EQ(*converted, multipleEntityTypesText);
}

TEST(BuiltinCases, DoubleWITHListsTheCollectionsInOrderOfFirstEntry) {
    entity::IncomingQueryJSON record = DoubleWITH();
    const auto converted = NewService().ConvertQuery(record);
    ASSERT_TRUE(converted.has_value());
    // The relations end at entities 1 and 3, giving partijen, then commissies. Their starts, both
    // kamerleden, are absent from the line. Including the opening of n0 in the prefix also proves
    // that nothing else follows the list.
    EXPECT_TRUE(converted->starts_with("WITH partijen, commissies\nLET n0 = (\n")) << *converted;
}

// A start of -4 must not be treated as an index or refused: its text has to equal the one for -1.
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
