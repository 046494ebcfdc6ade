// The plan alone: for each record, the blocks and their order, the WITH
// collections, the lone and left-out entities and relations, the collection
// clash, the limit and the aggregate's form, read off the plan as one line.
#include "query2aql/aql/detail/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"

namespace query2aql::aql::detail {
namespace {

using testing::Airports;
using testing::Entity;
using testing::Modifier;
using testing::Record;
using testing::Relation;

// The separator goes in front of an item only once the text holds something, so there is no
// trailing space to cut off. The show function has to return a std::string, since the separator is
// a plain character pointer and needs a string on its right to be joined.
template <class List>
std::string joined(const List& list, const auto& show) {
    std::string text;
    for (const auto& item : list) text += (text.empty() ? "" : " ") + show(item);
    return text;
}

// "blocks n2 r0 | with partijen | lone 1 | left 3 | clash 1 | limit 5000 | COUNT paths first .state"
std::string Described(const Plan& plan) {
    // The blocks and the limit are written for every plan, the other parts only when they hold
    // something. An empty plan therefore reads "blocks  | limit -1" with two spaces: one ends the
    // heading, the other begins the separator.
    std::string text = "blocks " + joined(plan.blocks, [](const Block& block) {
        return (block.kind == Block::Kind::Node ? "n" : "r") + std::to_string(block.index);
    });
    // The view is turned into a string because joined adds the separator in front of it.
    if (!plan.withCollections.empty())
        text += " | with " + joined(plan.withCollections, [](std::string_view name) { return std::string(name); });
    const auto number = [](std::size_t i) { return std::to_string(i); };
    if (!plan.loneEntities.empty()) text += " | lone " + joined(plan.loneEntities, number);
    if (!plan.leftOutRelations.empty()) text += " | left " + joined(plan.leftOutRelations, number);
    if (plan.collectionClash) text += " | clash " + number(*plan.collectionClash);
    text += " | limit " + std::to_string(plan.limit);
    if (const auto& aggregate = plan.aggregate) {
        // The words are looked up by the numeric value of the part, so they must stand in the
        // order in which the enumeration declares its values. A part added there needs a word
        // here, or the lookup reads past the array.
        constexpr std::string_view parts[] = {"first", "last", "edges"};
        // The function name is followed by " counts" when the plan marks the aggregate as a count,
        // then by the path part or the node variable. COUNT over whole start vertices reads "COUNT
        // counts paths first", SUM over an attribute of entity 0 "SUM n0 .state".
        text += " | " + std::string(aggregate->function) + (aggregate->counts ? " counts" : "") +
                (aggregate->overPaths ? " paths " + std::string(parts[static_cast<int>(aggregate->part)])
                                      : " n" + number(aggregate->entity)) +
                (aggregate->attribute ? " ." + *aggregate->attribute : "");
    }
    return text;
}

struct Row {
    std::string_view label;
    entity::IncomingQueryJSON record;
    std::string_view plan;
};

TEST(Plan, DecisionsOfEachRecord) {
    // A function and not a shared vector, so that each row gets entities of its own to move into
    // its record.
    const auto threeParties = [] { return std::vector{Entity("kamerleden"), Entity("partijen"), Entity("commissies")}; };
    // In the third row relation 0 starts at entity 2, giving n2 r0; relation 1 starts at entity 0,
    // giving n0 r1; relation 2 starts at entity 2 again, whose block exists, so only r2 follows.
    // In the first clash row entity 1's collection is called n0, which is already the variable of
    // entity 0's block, so the plan reports entity 1. The limit is -1 without relations or with a
    // modifier, and otherwise the record's 5000.
    const Row rows[] = {
        {"empty record", {}, "blocks  | limit -1"},
        {"one returned entity, no relation: its own block, no limit", Record({Airports("state", "HI")}, {}, {0}),
         "blocks n0 | lone 0 | limit -1"},
        {"each start's block before its first traversal, once",
         Record({Airports("city", "NY"), Airports("city", "SF"), Airports("state", "HI")},
                {Relation("flights", 2, 1), Relation("flights", 0, -1), Relation("flights", 2, 0)}, {0, 1, 2}),
         "blocks n2 r0 n0 r1 r2 | limit 5000"},
        {"inbound from the end; a start below -1 is none",
         Record({Entity("a"), Entity("b")}, {Relation("e", -1, 0), Relation("e", -4, 1)}, {}),
         "blocks n0 r0 n1 r1 | limit 5000"},
        {"relations without ends are left out, and keep their numbers",
         Record({Entity("a")}, {Relation("e", -1, -1), Relation("e", 0, -1), Relation("e", -3, -2)}, {0}),
         "blocks n0 r1 | left 0 2 | limit 5000"},
        {"lone entities once each, in the order returned; named ones are not lone",
         Record({Entity("a"), Entity("b"), Entity("c"), Entity("d")}, {Relation("e", 0, 3)}, {2, 1, 2, 3, 0}),
         "blocks n0 r0 n2 n1 | with d | lone 2 1 | limit 5000"},
        {"WITH: outbound ends' collections that no traversal starts from, in order of use",
         Record(threeParties(), {Relation("lid_van", 0, 1), Relation("x", -1, -1), Relation("onderdeel_van", 0, 2)},
                {0, 1, 2}),
         "blocks n0 r0 r2 | with partijen commissies | left 1 | limit 5000"},
        {"an inbound start from -1 is a start's collection",
         Record(threeParties(), {Relation("lid_van", 0, 1), Relation("onderdeel_van", 0, 2), Relation("in", -1, 2)},
                {0}),
         "blocks n0 r0 r1 n2 r2 | with partijen | limit 5000"},
        {"an end of its start's collection needs no WITH",
         Record({Entity("a"), Entity("a")}, {Relation("e", 0, 1)}, {0}), "blocks n0 r0 | limit 5000"},
        {"clash: a collection named as a node block declared before",
         Record({Entity("a"), Entity("n0")}, {Relation("e", 0, -1)}, {0, 1}), "blocks n0 r0 n1 | lone 1 | clash 1 | limit 5000"},
        {"clash: a collection named as a traversal declared before",
         Record({Entity("a"), Entity("r0")}, {Relation("e", 0, -1)}, {1}), "blocks n0 r0 n1 | lone 1 | clash 1 | limit 5000"},
        {"no clash: the block's own name, one not yet declared, or digits written otherwise",
         Record({Entity("n0"), Entity("n2"), Entity("n00"), Entity("r1")}, {Relation("e", 0, -1)}, {1, 2, 3}),
         "blocks n0 r0 n1 n2 n3 | lone 1 2 3 | limit 5000"},
        {"no clash: a relation without a traversal declares nothing",
         Record({Entity("r0")}, {Relation("e", -1, -1)}, {0}), "blocks n0 | lone 0 | left 0 | limit 5000"},
        {"aggregate over an entity: no limit",
         Record({Airports("state", "HI")}, {Relation("flights", 0, -1)}, {0}, {}, {Modifier("SUM", "entity", 0, 0)}),
         "blocks n0 r0 | limit -1 | SUM n0 .state"},
        {"aggregate over the paths' first vertex, the whole element counted",
         Record({Airports("state", "HI"), Entity("b")}, {Relation("flights", 0, 1)}, {0}, {0},
                {Modifier("COUNT", "entity", 0, -1)}),
         "blocks n0 r0 | with b | limit -1 | COUNT counts paths first"},
        {"aggregate over the paths' last vertex",
         Record({Entity("a"), Airports("state", "HI")}, {Relation("flights", 0, 1)}, {1}, {0},
                {Modifier("AVG", "entity", 1, 0)}),
         "blocks n0 r0 | with airports | limit -1 | AVG paths last .state"},
        {"aggregate over the paths' edges; only the first modifier counts",
         Record({Entity("a")}, {Relation("flights", -1, 0, 1, 1, {testing::Day15()})}, {0}, {0},
                {Modifier("MAX", "relation", 0, 0), Modifier("COUNT", "entity", 5, 5)}),
         "blocks n0 r0 | limit -1 | MAX paths edges .Day"},
    };
    for (const Row& row : rows) {
        // The memory is made for one record and passed to the planning of that same record.
        // Declared before the plan, it is also destroyed after it.
        PlanMemory memory(row.record);
        const std::expected<Plan, errors::Error> planned = plan(row.record, memory);
        // Described dereferences the plan, so a refusal must stop the test before that.
        ASSERT_TRUE(planned.has_value()) << row.label << ": " << planned.error().Message();
        EXPECT_EQ(Described(*planned), row.plan) << row.label;
    }
}

// Every reference check refuses before anything is planned; the messages and
// places of each are pinned in service_test.cpp.
TEST(Plan, RefusesIndicesThatPointNowhere) {
    // In order: a returned entity, a relation's end and a returned relation one past their lists;
    // an attribute of an entity that has none; a path aggregate whose relation 0 has no ends; and
    // entity 1, which exists but is on neither end of relation 0.
    const entity::IncomingQueryJSON records[] = {
        Record({Entity("a")}, {}, {1}),
        Record({Entity("a")}, {Relation("e", 0, 1)}, {0}),
        Record({Entity("a")}, {Relation("e", 0, -1)}, {0}, {1}),
        Record({Entity("a")}, {}, {0}, {}, {Modifier("COUNT", "entity", 0, 0)}),
        Record({Entity("a")}, {Relation("e", -1, -1)}, {0}, {0}, {Modifier("COUNT", "relation", 0, -1)}),
        Record({Entity("a"), Entity("b")}, {Relation("e", 0, -1)}, {0}, {0}, {Modifier("COUNT", "entity", 1, -1)}),
    };
    for (std::size_t i = 0; i < std::size(records); ++i) {
        PlanMemory memory(records[i]);
        const std::expected<Plan, errors::Error> planned = plan(records[i], memory);
        // The plan is described only if the expectation fails, which is just when there is a plan
        // to dereference.
        EXPECT_FALSE(planned.has_value()) << "record " << i << ": " << Described(*planned);
    }
}

// A record far larger than the room kept on the stack plans alike.
TEST(Plan, LargeRecordsPlanInRoomOfTheirOwn) {
    entity::IncomingQueryJSON record;
    // The names c0 to c4999 all differ, so no entry is merged with another.
    constexpr std::size_t count = 5000;
    for (std::size_t i = 0; i < count; ++i) {
        record.Entities.push_back(Entity("c" + std::to_string(i)));
        // The relations form a ring: entity 0 leads to 1, 1 to 2, and the remainder sends 4999
        // back to 0. Each entity thus starts exactly one relation and ends exactly one.
        record.Relations.push_back(Relation("e", static_cast<std::int64_t>(i), static_cast<std::int64_t>((i + 1) % count)));
        record.Return.Entities.push_back(static_cast<std::int64_t>(i));
    }
    PlanMemory memory(record);
    const std::expected<Plan, errors::Error> planned = plan(record, memory);
    ASSERT_TRUE(planned.has_value());
    // One node block and one traversal for each entity, 10000 in all.
    EXPECT_EQ(planned->blocks.size(), 2 * count);
    EXPECT_EQ(planned->withCollections.size(), 0u);  // every end is a start too
    // Each entity was returned, but each is also named by a relation, so none needs a block of its
    // own.
    EXPECT_TRUE(planned->loneEntities.empty());
}

}  // namespace
}  // namespace query2aql::aql::detail
