// ConvertQuery's reference checks and their order, the limit override, and
// the console line of a relation with neither end.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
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
using testing::Constraint;
using testing::Day15;
using testing::Entity;
using testing::Modifier;
using testing::Relation;

// The tests compare these messages in full with what ConvertQuery returns, so a change of wording
// has to be made in both places.
constexpr std::string_view entityInReturn = "non-existing entity referenced in return";
constexpr std::string_view entityInRelation = "non-exisiting entity referenced in relation";
constexpr std::string_view relationInReturn = "non-existing relation referenced in return";
constexpr std::string_view attributeInModifier = "non-existing attribute referenced in modifier";
constexpr std::string_view relationInModifier = "non-existing relation referenced in modifier";
constexpr std::string_view entityInModifier = "non-existing entity referenced in modifier";
// Unlike the other modifier errors this one concerns an index that does exist: the entity is in
// the list, but the paths of relation 0 neither start nor end at it.
constexpr std::string_view entityOffPaths = "entity referenced in modifier is on neither end of relation 0's paths";
// Marks the rows that must succeed, so that one table can hold both outcomes; the loops test for
// it before they look at an error.
constexpr std::string_view converts = "";

using testing::Record;

// The record is held by value and copied before each conversion, since the table is constant and
// ConvertQuery takes a record it can change.
struct CheckRow {
    std::string_view label;
    entity::IncomingQueryJSON record;
    std::string_view error;  // empty: the record converts
};

// The extremes show that an index is compared at its full width. As a relation's end the smallest
// value counts as none, like -1, while as a returned entity it is refused.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
// Used as a relation's start, where a conversion to a narrower or signed-off type could make it
// look like a small or negative index; it must be refused as past the list.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// The order is returned entities, then the ends of the relations, then returned relations, and the
// first failure decides the error. With one entity, a relation from 0 to 3 and returned relation
// 5, two references are bad, and the error is the one about the relation's end.
TEST(ConvertQuery, ReferenceChecksAndTheirOrder) {
    const auto airport = Airports("state", "HI");
    // It has a start and no end, so with a single entity it passes the check of its ends and
    // leaves a row's other references to decide.
    const auto outbound = Relation("flights", 0, -1, 1, 1, {Day15()});
    // A negative index means different things by place. Among the returned entities and relations
    // it is an error, but as a relation's start or end it stands for none and passes. An index
    // equal to the size of the list is the first one refused, as with end 1 and one entity.
    const CheckRow rows[] = {
        {"empty record", Record({}, {}, {}, {}), converts},
        {"returned entities 0, -1", Record({airport}, {}, {0, -1}, {}), entityInReturn},
        {"returned entities 0, 1, 2", Record({airport}, {}, {0, 1, 2}, {}), entityInReturn},
        {"returned entity, no entities", Record({}, {}, {0}, {}), entityInReturn},
        {"returned entity most negative", Record({airport}, {}, {int64Min}, {}), entityInReturn},
        {"returned relations 0, 1, 2", Record({airport}, {outbound}, {0}, {0, 1, 2}), relationInReturn},
        {"returned relation -1", Record({airport}, {outbound}, {0}, {-1}), relationInReturn},
        {"returned relation, no relations", Record({airport}, {}, {0}, {0}), relationInReturn},
        {"entity check before relation check", Record({airport}, {outbound}, {0, -1}, {0, 1, 2}), entityInReturn},
        {"start -4 passes", Record({airport}, {Relation("flights", -4, 0)}, {0}, {0}), converts},
        {"ends most negative pass", Record({airport}, {Relation("flights", int64Min, int64Min)}, {0}, {0}), converts},
        {"end equal to the number of entities", Record({airport}, {Relation("flights", 0, 1)}, {0}, {0}), entityInRelation},
        {"start equal to the number of entities", Record({airport}, {Relation("flights", 1, -1)}, {0}, {0}), entityInRelation},
        {"start far above", Record({airport}, {Relation("flights", int64Max, 0)}, {}, {}), entityInRelation},
        {"end 0, no entities", Record({}, {Relation("flights", -1, 0)}, {}, {}), entityInRelation},
        {"both ends -1, no entities", Record({}, {Relation("flights", -1, -1)}, {}, {0}), converts},
        {"relation ends before returned relations", Record({airport}, {Relation("flights", 0, 3)}, {0}, {5}), entityInRelation},
        {"returned entities before relation ends", Record({airport}, {Relation("flights", 0, 3)}, {2}, {}), entityInReturn},
        {"second relation's end", Record({airport}, {outbound, Relation("flights", 0, 1)}, {}, {}), entityInRelation},
    };
    // The sink drops the notice that a relation with neither end sends, as in the rows whose ends
    // are both negative.
    const Service service = NewService([](std::string_view) {});
    for (const CheckRow& row : rows) {
        entity::IncomingQueryJSON record = row.record;
        const auto converted = service.ConvertQuery(record);
        if (row.error.empty()) {
            // Nothing after this reads the result, so a failure here can be noted and the
            // remaining rows still run.
            EXPECT_TRUE(converted.has_value()) << row.label << ": " << converted.error().Message();
        } else {
            // The next line calls error(), which may be read only when there is no value, so a row
            // that converts has to end the test here.
            ASSERT_FALSE(converted.has_value()) << row.label;
            EXPECT_EQ(converted.error(), errors::New(row.error)) << row.label;
        }
    }
}

// A modifier is looked at only once the three reference checks have passed. Its attribute is
// checked first, then either that relation 0 writes r0, for the path form, or that the node
// variable is written, for the element form. Rows with two bad references pin which of them is
// reported.
TEST(ConvertQuery, ModifierChecksComeAfterTheOthersInTheirOrder) {
    // Entity 1 starts relation 0 towards entity 0; relation 1 has neither end.
    const std::vector<entity::QueryEntityStruct> entities = {
        Airports("city", "San Francisco"), Airports("state", "HI"), Entity("partijen")};
    const auto fromOneToZero = Relation("flights", 1, 0, 1, 3, {Day15()});
    // Without a start the traversal begins at its end, so this relation makes entity 2 a start and
    // has its node block written. It has no constraints, so attribute index 0 is already past its
    // list.
    const auto inboundToTwo = Relation("lid_van", -1, 2);
    // Passes the check of the ends, as both are none, yet writes no traversal; a path aggregate
    // finds no r0 when this is relation 0.
    const auto noEnds = Relation("flights", -1, -1);

    // Each row gets its own copy of the three entities, and the modifier is the only one in the
    // list. The limit is left at the fixture's 5000, which the loop relies on for refused rows.
    const auto withModifier = [&](std::vector<entity::QueryRelationStruct> relations,
                                  std::vector<std::int64_t> returnEntities,
                                  std::vector<std::int64_t> returnRelations,
                                  entity::QueryModifierStruct modifier) {
        return Record(entities, std::move(relations), std::move(returnEntities), std::move(returnRelations),
                      {std::move(modifier)});
    };
    // Being returned is not enough for a node variable. With relation 0 from entity 1 to 0 and
    // both returned, entity 0 is named only as an outbound end, so n0 is not written and COUNT
    // over it is refused. In the last row for a selected relation, index 1 serves twice: relation
    // 1 supplies the attribute Day, and n1 exists because entity 1 starts that relation.
    const CheckRow rows[] = {
        // the three reference checks first
        {"bad returned entity and bad attribute",
         withModifier({fromOneToZero}, {7}, {0}, Modifier("SUM", "entity", 9, 9)), entityInReturn},
        {"bad relation end and bad attribute",
         withModifier({Relation("flights", 0, 3)}, {0}, {0}, Modifier("SUM", "entity", 9, 9)), entityInRelation},
        {"bad returned relation and bad attribute",
         withModifier({fromOneToZero}, {0}, {4}, Modifier("SUM", "entity", 9, 9)), relationInReturn},
        // 1: the attribute must exist
        {"attribute index past the entity's constraints",
         withModifier({fromOneToZero}, {0, 1}, {0}, Modifier("SUM", "entity", 1, 1)), attributeInModifier},
        {"attribute index -2",
         withModifier({fromOneToZero}, {0, 1}, {0}, Modifier("SUM", "entity", 1, -2)), attributeInModifier},
        {"attribute of an entity without constraints",
         withModifier({fromOneToZero}, {0, 1}, {0}, Modifier("SUM", "entity", 2, 0)), attributeInModifier},
        {"attribute of entity past the list",
         withModifier({fromOneToZero}, {0, 1}, {0}, Modifier("SUM", "entity", 3, 0)), entityInModifier},
        {"attribute of entity -1",
         withModifier({fromOneToZero}, {0, 1}, {0}, Modifier("SUM", "entity", -1, 0)), entityInModifier},
        {"attribute of relation past the list",
         withModifier({fromOneToZero}, {0, 1}, {0}, Modifier("AVG", "relation", 1, 0)), relationInModifier},
        {"attribute of a relation without constraints",
         withModifier({fromOneToZero, inboundToTwo}, {0, 1}, {0}, Modifier("AVG", "relation", 1, 0)), attributeInModifier},
        {"attribute check before the relation check",
         withModifier({noEnds}, {0}, {0}, Modifier("AVG", "relation", 0, 0)), attributeInModifier},
        {"attribute check before the entity check",
         withModifier({}, {}, {}, Modifier("SUM", "entity", 5, 0)), entityInModifier},
        {"whole element, index out of range, path form",
         withModifier({fromOneToZero}, {0, 1}, {0}, Modifier("COUNT", "entity", 7, -1)), entityInModifier},
        {"path form, an entity on neither end of r0",
         withModifier({fromOneToZero}, {0, 1}, {0}, Modifier("COUNT", "entity", 2, -1)), entityOffPaths},
        {"path form, the relation check before the entity check",
         withModifier({noEnds}, {0}, {0}, Modifier("COUNT", "entity", 7, -1)), relationInModifier},
        // 2: in the path form, relation 0 must write r0
        {"relation 0 has neither end",
         withModifier({noEnds, fromOneToZero}, {0}, {1}, Modifier("COUNT", "relation", 1, -1)), relationInModifier},
        {"relation 0 inbound",
         withModifier({inboundToTwo}, {2}, {0}, Modifier("COUNT", "relation", 0, -1)), converts},
        {"relation 0 from -4",
         withModifier({Relation("lid_van", -4, 2)}, {2}, {0}, Modifier("COUNT", "relation", 0, -1)), converts},
        // 3: in the element form, n<SelectedTypeID> must be written
        {"entity past the list",
         withModifier({}, {0}, {}, Modifier("COUNT", "entity", 3, -1)), entityInModifier},
        {"entity -1",
         withModifier({}, {0}, {}, Modifier("COUNT", "entity", -1, -1)), entityInModifier},
        {"entity neither returned nor touched",
         withModifier({}, {0}, {}, Modifier("COUNT", "entity", 1, -1)), entityInModifier},
        {"entity only the end of an outbound relation",
         withModifier({fromOneToZero}, {0, 1}, {}, Modifier("COUNT", "entity", 0, -1)), entityInModifier},
        {"relation selected, its index names no node block",
         withModifier({fromOneToZero}, {0, 1}, {}, Modifier("SUM", "relation", 0, 0)), entityInModifier},
        {"entity returned, untouched",
         withModifier({}, {2}, {}, Modifier("COUNT", "entity", 2, -1)), converts},
        {"entity starts a relation",
         withModifier({fromOneToZero}, {}, {}, Modifier("COUNT", "entity", 1, -1)), converts},
        {"entity is an inbound end",
         withModifier({inboundToTwo}, {}, {}, Modifier("SUM", "entity", 2, -1)), converts},
        {"entity is an inbound end of a start -4",
         withModifier({Relation("lid_van", -4, 2)}, {}, {}, Modifier("SUM", "entity", 2, -1)), converts},
        {"relation selected, its index is only an outbound end",
         withModifier({fromOneToZero, inboundToTwo}, {}, {}, Modifier("SUM", "relation", 0, 0)), entityInModifier},
        {"relation selected, n1 exists",
         withModifier({inboundToTwo, fromOneToZero}, {}, {}, Modifier("SUM", "relation", 1, 0)), converts},
        // only the first modifier is looked at
        {"second modifier names nothing",
         Record(entities, {fromOneToZero}, {0, 1}, {0},
                {Modifier("COUNT", "entity", 1, -1), Modifier("SUM", "entity", 9, 9)}), converts},
    };
    // Several rows hold a relation with neither end; if such a row converts, its notice goes
    // nowhere.
    const Service service = NewService([](std::string_view) {});
    for (const CheckRow& row : rows) {
        // The copy takes the change to the limit, so the table stays as written.
        entity::IncomingQueryJSON record = row.record;
        const auto converted = service.ConvertQuery(record);
        if (row.error.empty()) {
            EXPECT_TRUE(converted.has_value()) << row.label << ": " << converted.error().Message();
            // Every row here has a modifier, so each success must have replaced the limit.
            EXPECT_EQ(record.Limit, -1) << row.label;
        } else {
            ASSERT_FALSE(converted.has_value()) << row.label;
            EXPECT_EQ(converted.error(), errors::New(row.error)) << row.label;
            // A limit changed before the last check had passed would show up here, since these
            // rows fail at different checks.
            EXPECT_EQ(record.Limit, 5000) << row.label << ": a refused record keeps its limit";
        }
    }
}

// Each refusal says which check failed and where: the key path of the
// index, the index and the size of the list it was checked against.
TEST(ConvertQuery, ReferenceErrorsCarryTheirKindAndPlace) {
    using errors::Kind;
    const auto airport = Airports("state", "HI");
    // Two constraints, so that index 2 equals their number and is the first one out of range; the
    // place must then report 2 for both index and count.
    const auto twoConstraints = Entity("airports", {Constraint("a", "1", "int", "EQ"), Constraint("b", "2", "int", "EQ")});
    // Index and count are optional because not every refusal has them. A relation 0 without ends
    // is reported by its own path with neither, and an entity off the paths has an index but no
    // count, since it is not out of range.
    struct PlaceRow {
        std::string_view label;
        entity::IncomingQueryJSON record;
        Kind kind;
        std::string_view message;
        std::string_view path;
        std::optional<std::int64_t> index;
        std::optional<std::size_t> count;
    };
    // In the first row the returned entities are 0 and 3 with two entities in the record. The
    // second entry is the bad one, hence the path return.entities[1], index 3 and count 2: the
    // path gives the position in the list, the index the value found there. An attribute of an
    // entity past the list is reported at selectedTypeId, because the entity has to be found
    // before its attributes can be counted.
    const PlaceRow rows[] = {
        {"returned entity", Record({airport, airport}, {}, {0, 3}), Kind::EntityInReturn, entityInReturn,
         "return.entities[1]", 3, 2},
        {"returned entity -1", Record({airport}, {}, {-1}), Kind::EntityInReturn, entityInReturn,
         "return.entities[0]", -1, 1},
        {"relation start", Record({airport}, {Relation("f", 0, -1), Relation("f", 1, 0)}, {}),
         Kind::EntityInRelation, entityInRelation, "relations[1].entityFrom", 1, 1},
        {"relation end", Record({airport}, {Relation("f", 0, 4)}, {}), Kind::EntityInRelation, entityInRelation,
         "relations[0].entityTo", 4, 1},
        {"returned relation", Record({airport}, {Relation("f", 0, -1)}, {0}, {0, 0, 2}), Kind::RelationInReturn,
         relationInReturn, "return.relations[2]", 2, 1},
        {"attribute index", Record({twoConstraints}, {}, {0}, {}, {Modifier("SUM", "entity", 0, 2)}),
         Kind::AttributeInModifier, attributeInModifier, "modifiers[0].attributeIndex", 2, 2},
        {"attribute of a relation", Record({airport}, {Relation("f", 0, -1, 1, 1, {Day15()})}, {0}, {},
                                           {Modifier("SUM", "relation", 0, 1)}),
         Kind::AttributeInModifier, attributeInModifier, "modifiers[0].attributeIndex", 1, 1},
        {"attribute of an entity past the list", Record({airport}, {}, {0}, {}, {Modifier("SUM", "entity", 5, 0)}),
         Kind::EntityInModifier, entityInModifier, "modifiers[0].selectedTypeId", 5, 1},
        {"attribute of a relation past the list", Record({airport}, {Relation("f", 0, -1, 1, 1, {Day15()})}, {0}, {},
                                                         {Modifier("SUM", "relation", 3, 0)}),
         Kind::RelationInModifier, relationInModifier, "modifiers[0].selectedTypeId", 3, 1},
        {"relation 0 without ends", Record({airport}, {Relation("f", -1, -1), Relation("f", 0, -1)}, {0}, {1},
                                           {Modifier("COUNT", "relation", 1, -1)}),
         Kind::RelationInModifier, relationInModifier, "relations[0]", std::nullopt, std::nullopt},
        {"entity without a node block", Record({airport, airport}, {}, {0}, {}, {Modifier("COUNT", "entity", 1, -1)}),
         Kind::EntityInModifier, entityInModifier, "modifiers[0].selectedTypeId", 1, 2},
        {"entity on neither end of r0",
         Record({airport, airport, airport}, {Relation("f", 0, 1)}, {0, 1, 2}, {0}, {Modifier("COUNT", "entity", 2, -1)}),
         Kind::EntityOffPaths, entityOffPaths, "modifiers[0].selectedTypeId", 2, std::nullopt},
    };
    const Service service = NewService([](std::string_view) {});
    for (const PlaceRow& row : rows) {
        entity::IncomingQueryJSON record = row.record;
        const auto converted = service.ConvertQuery(record);
        // The reference taken next is valid only if there is an error, and it points into this
        // row's result, which lives until the end of the loop body.
        ASSERT_FALSE(converted.has_value()) << row.label;
        const errors::Error& error = converted.error();
        EXPECT_EQ(error.Message(), row.message) << row.label;
        EXPECT_EQ(error.Kind(), row.kind) << row.label;
        EXPECT_EQ(error.Place().Path, row.path) << row.label;
        // Two optionals are equal when both are empty or both hold the same value, so rows without
        // an index check that none was given.
        EXPECT_EQ(error.Place().Index, row.index) << row.label;
        EXPECT_EQ(error.Place().Count, row.count) << row.label;
        // These errors are placed by path and index; a position is not part of them.
        EXPECT_FALSE(error.Place().Position.has_value()) << row.label;
    }
}

// One record goes through the cases in turn, each copied from the one before: without a modifier,
// with one, converted again, and refused.
TEST(ConvertQuery, LimitBecomesMinusOneOnlyWithModifiersAndOnlyOnSuccess) {
    const Service service = NewService();
    entity::IncomingQueryJSON plain = Record({Airports("state", "HI")}, {Relation("flights", 0, -1)}, {0}, {0});
    ASSERT_TRUE(service.ConvertQuery(plain).has_value());
    // Without a modifier even a successful conversion leaves the limit as it was.
    EXPECT_EQ(plain.Limit, 5000);

    // The copy is made after the first conversion and still carries 5000, so the -1 below can only
    // come from converting with the modifier.
    entity::IncomingQueryJSON counted = plain;
    counted.Modifiers = {Modifier("COUNT", "relation", 0, -1)};
    const auto first = service.ConvertQuery(counted);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(counted.Limit, -1);
    // The record's field and the text must agree: no limit in either.
    EXPECT_EQ(first->find("LIMIT"), std::string::npos) << *first;
    // This time the record comes in with -1 where it had 5000 before. The text must be the same,
    // so what drops the limit is the modifier and not the number found in the record.
    const auto again = service.ConvertQuery(counted);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first) << "a record converts to the same text every time";

    entity::IncomingQueryJSON refused = counted;
    // The copy came with -1, the very value a success would write, so another number is needed to
    // see whether the refusal left it alone.
    refused.Limit = 77;
    // There is one entity, so index 3 fails the first check, although the modifier is still
    // present and would convert.
    refused.Return.Entities = {3};
    ASSERT_FALSE(service.ConvertQuery(refused).has_value());
    EXPECT_EQ(refused.Limit, 77);
}

// The sink receives this text once for each relation with neither end, without the relation's
// number.
constexpr std::string_view notice = "Relation-only queries are currently not supported";

// Relations 0 and 2 have neither end; relation 1 still gets the name r1.
entity::IncomingQueryJSON TwoRelationsWithoutEnds() {
    // The ends -3 and -2 show that any negative value counts as none, not just -1. All three
    // relations are returned: indices 0 and 2 are in range and so pass the check, even though no
    // traversal is written for them.
    return Record({Airports("state", "HI")},
                  {Relation("flights", -1, -1), Relation("flights", 0, -1), Relation("flights", -3, -2)}, {0}, {0, 1, 2});
}

TEST(ConvertQuery, RelationWithoutEndsGoesToTheSinkAndWritesNothing) {
    // Declared before the service, whose sink keeps a reference to it, so that it outlives the
    // service.
    std::vector<std::string> lines;
    // Each line is copied into a string, because the view need not stay valid once the sink
    // returns.
    const Service service = NewService([&lines](std::string_view line) { lines.emplace_back(line); });
    entity::IncomingQueryJSON record = TwoRelationsWithoutEnds();
    ::testing::internal::CaptureStdout();
    // The conversion runs while standard output is being captured, so a line printed past the sink
    // would be caught.
    const auto converted = service.ConvertQuery(record);
    // Reading the capture also ends it. It comes before the assertion below, which could leave the
    // test and would otherwise leave the output redirected for the tests that follow.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(converted.has_value());
    // Two notices, one for relation 0 and one for relation 2; relation 1 has a start and sends
    // none.
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(notice), std::string(notice)}));
    // The numbering follows the record and not the traversals written, so the only traversal is r1
    // and the unions read r1. With no modifier the limit of 5000 stands inside it. Entity 0 is
    // returned but has no entry of its own in the unions, as it starts relation 1 and is not lone.
    EXPECT_EQ(testing::Cleaned(*converted),
              "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)"
              "LET r1 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }"
              "LIMIT 5000 RETURN DISTINCT p )"
              "LET nodes = first(RETURN UNION_DISTINCT(flatten(r1[**].vertices), [],[]))"
              "LET edges = first(RETURN UNION_DISTINCT(flatten(r1[**].edges), [],[]))"
              "RETURN {\"vertices\":nodes, \"edges\":edges }");

    // A refused record says nothing.
    lines.clear();
    // The record has three relations, so 3 is the first index refused.
    record.Return.Relations = {3};
    ASSERT_FALSE(service.ConvertQuery(record).has_value());
    // Relations 0 and 2 still lack their ends, so a notice sent while the references were being
    // checked would appear here. Notices may go out only once the whole record is known to
    // convert.
    EXPECT_TRUE(lines.empty());
}

// The library writes nothing to the console: without a sink the line goes nowhere.
TEST(ConvertQuery, RelationWithoutEndsWritesNothingWithoutASink) {
    // The same record as above is known to produce two notices, so silence here cannot come from a
    // lack of anything to say.
    entity::IncomingQueryJSON record = TwoRelationsWithoutEnds();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // No sink is passed, and both streams are captured during the call, so a fallback to either of
    // them would be seen.
    const auto converted = NewService().ConvertQuery(record);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // A missing sink must not turn the notice into an error: the record still converts.
    EXPECT_TRUE(converted.has_value());
}

}  // namespace
}  // namespace query2aql::aql
