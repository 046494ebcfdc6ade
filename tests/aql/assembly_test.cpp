// The whole text of a conversion: node blocks of returned entities, the
// blocks each relation contributes, the WITH line, block order and reuse,
// the closing union, and a large record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/aql/queryConverter.h"
#include "fixtures.h"
#include "tests/support/references.h"

using namespace query2aql;

namespace query2aql::aql {
namespace {

using testing::Airports;
using testing::Cleaned;
using testing::Constraint;
using testing::Count;
using testing::Day15;
using testing::Entity;
using testing::Relation;

using testing::Record;

// Takes the record by value, so each call converts its own copy and the table rows stay as they
// were. A conversion that fails is reported here and yields an empty text, so the calling test
// goes on to its own comparisons.
std::string Convert(entity::IncomingQueryJSON record) {
    // Each call makes a new service, so nothing carries over from one conversion to the next. The
    // callback ignores the text it is given.
    const auto converted = NewService([](std::string_view) {}).ConvertQuery(record);
    // The streamed part is evaluated only when the check fails, which is the one case in which
    // error() may be called.
    EXPECT_TRUE(converted.has_value()) << converted.error().Message();
    return converted.value_or("");
}

// The label and the expected text are views that own nothing, so a row needs literals or other
// strings that outlive the table.
struct TextRow {
    std::string_view label;
    entity::IncomingQueryJSON record;
    std::string_view text;
};

// Node blocks follow the list of returned entities, not the entity list, and the number in a name
// is the entity's index. Returning {1, 0, 1} therefore writes n1, then n0, and the second 1 adds
// neither a block nor another name to the union.
TEST(CreateQuery, RecordsWithoutRelations) {
    const TextRow rows[] = {
        {"nothing at all", entity::IncomingQueryJSON{}, emptyQueryText},
        {"an entity that is not returned gets no block", Record({Airports("state", "HI")}, {}, {}), emptyQueryText},
        {"one returned entity with a constraint", Record({Airports("state", "HI")}, {}, {0}),
         support::entityOneAttributeQueryExactText},
        {"entities returned out of order, one without constraints, one listed twice",
         Record({Airports("state", "HI"), Entity("my airports"), Entity("unused")}, {}, {1, 0, 1}),
         "LET n1 = (\n"
         "\tFOR x IN `my airports` \n"
         "\tRETURN x\n"
         ")\n"
         "LET n0 = (\n"
         "\tFOR x IN airports \n"
         "\tFILTER x.state == \"HI\" \n"
         "\tRETURN x\n"
         ")\n"
         "\n"
         "LET nodes = first(RETURN UNION_DISTINCT(n1,n0,[],[]))\n"
         "LET edges = first(RETURN UNION_DISTINCT([],[]))\n"
         "RETURN {\"vertices\":nodes, \"edges\":edges }"},
    };
    for (const TextRow& row : rows) {
        // Compared byte for byte, so the blank before a newline in the expected texts counts too.
        EXPECT_EQ(Convert(row.record), row.text) << row.label;
    }
}

// Entity 0 of collection kamerleden, entity 1 of collection partijen.
TEST(CreateQuery, EachKindOfRelationEnds) {
    const std::vector<entity::QueryEntityStruct> entities = {Entity("kamerleden"), Entity("partijen")};
    // The first number of a relation is its start and the second its end. A start is traversed
    // OUTBOUND from its node block; with only an end, the traversal runs INBOUND from the end's
    // block; with neither, no r0 is written. An entity at a relation's end reaches the result
    // through the vertices of r0, so in the first row n0 has no block although entity 0 is
    // returned. Relations without depths or a limit of their own get 1..1 and LIMIT 5000.
    const TextRow rows[] = {
        {"start and end: WITH the end's collection, start block, outbound",
         Record(entities, {Relation("lid_van", 1, 0)}, {0, 1}, {0}),
         "WITH kamerleden\n"
         "LET n1 = (\n"
         "\tFOR x IN partijen \n"
         "\tRETURN x\n"
         ")\n"
         "LET r0 = (\n"
         "\tFOR x IN n1 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"
         "\n"
         "LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))\n"
         "LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))\n"
         "RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"start, end negative: no WITH, start block, outbound",
         Record(entities, {Relation("lid_van", 1, -1)}, {1}, {0}),
         "LET n1 = (\n"
         "\tFOR x IN partijen \n"
         "\tRETURN x\n"
         ")\n"
         "LET r0 = (\n"
         "\tFOR x IN n1 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"
         "\n"
         "LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))\n"
         "LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))\n"
         "RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"start -1, end: no WITH, end block, inbound",
         Record(entities, {Relation("lid_van", -1, 0)}, {0}, {0}),
         "LET n0 = (\n"
         "\tFOR x IN kamerleden \n"
         "\tRETURN x\n"
         ")\n"
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 INBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"
         "\n"
         "LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))\n"
         "LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))\n"
         "RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"neither end: no block, the returned entity gets its own",
         Record(entities, {Relation("lid_van", -1, -1)}, {0}, {0}),
         "LET n0 = (\n"
         "\tFOR x IN kamerleden \n"
         "\tRETURN x\n"
         ")\n"
         "\n"
         "LET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))\n"
         "LET edges = first(RETURN UNION_DISTINCT([],[]))\n"
         "RETURN {\"vertices\":nodes, \"edges\":edges }"},
    };
    for (const TextRow& row : rows) {
        EXPECT_EQ(Convert(row.record), row.text) << row.label;
    }

    // A start below -1 writes the same blocks as -1 ...
    const std::string minusOne = Convert(Record(entities, {Relation("lid_van", -1, 0)}, {0}, {0}));
    // Both records have only an end to start from, so each must give n0 followed by an INBOUND
    // traversal.
    EXPECT_EQ(Convert(Record(entities, {Relation("lid_van", -4, 0)}, {0}, {0})), minusOne);
    // ... but adds nothing to the collection sets: here only -1 makes
    // kamerleden a start, so -4 leaves it in the WITH line.
    const std::string withMinusOne =
        Convert(Record(entities, {Relation("lid_van", -1, 0), Relation("lid_van", 1, 0)}, {0, 1}, {0, 1}));
    // The second relation runs from entity 1 to entity 0 and so reaches kamerleden as an end. That
    // puts the name in the WITH line unless the first relation has counted it as a start.
    const std::string withMinusFour =
        Convert(Record(entities, {Relation("lid_van", -4, 0), Relation("lid_van", 1, 0)}, {0, 1}, {0, 1}));
    EXPECT_TRUE(withMinusOne.starts_with("LET n0 = (\n")) << withMinusOne;
    EXPECT_TRUE(withMinusFour.starts_with("WITH kamerleden\nLET n0 = (\n")) << withMinusFour;
}

// A collection belongs in the WITH line when a relation that has a start reaches it as its end and
// no relation starts from it. Starts are matched by collection name, not by entity index, and a
// later relation can still take a name out, so the line depends on all the relations together.
TEST(CreateQuery, WithLine) {
    struct Row {
        std::string_view label;
        std::vector<entity::QueryEntityStruct> entities;
        std::vector<entity::QueryRelationStruct> relations;
        std::string_view firstLine;  // up to the first node block
    };
    // In the row on order of entry, the relations reach entities 2, 0, 1 and 2 again, which are a,
    // c, b and a, so the line is "WITH a, c, b". In the row with a start of -4, entity 2 is
    // entered inbound but is not counted as a start, so t stays listed.
    const Row rows[] = {
        {"every collection starts a traversal", {Airports("city", "A"), Airports("city", "B")},
         {Relation("flights", 1, 0)}, ""},
        {"one name", {Entity("partijen"), Entity("kamerleden")}, {Relation("lid_van", 1, 0)}, "WITH partijen\n"},
        {"two names in order of first entry",
         {Entity("kamerleden"), Entity("partijen"), Entity("kamerleden"), Entity("commissies")},
         {Relation("lid_van", 0, 1), Relation("onderdeel_van", 2, 3)}, "WITH partijen, commissies\n"},
        {"order of entry, not of the entity list",
         {Entity("c"), Entity("b"), Entity("a"), Entity("s")},
         {Relation("e", 3, 2), Relation("e", 3, 0), Relation("e", 3, 1), Relation("e", 3, 2)}, "WITH a, c, b\n"},
        {"a name listed once though reached twice", {Entity("s"), Entity("t"), Entity("t")},
         {Relation("e", 0, 1), Relation("e", 0, 2)}, "WITH t\n"},
        {"an end that a later relation starts from is no WITH name", {Entity("s"), Entity("t")},
         {Relation("e", 0, 1), Relation("e", 1, -1)}, ""},
        {"an inbound end is a start", {Entity("s"), Entity("t")},
         {Relation("e", 0, 1), Relation("e", -1, 1)}, ""},
        {"an end whose collection another entity starts from, later", {Entity("s"), Entity("t"), Entity("t")},
         {Relation("e", 0, 1), Relation("e", 2, -1)}, ""},
        {"ends of a collection that only an entity starting below -1 also has",
         {Entity("s"), Entity("t"), Entity("t")}, {Relation("e", 0, 1), Relation("e", -4, 2)}, "WITH t\n"},
        {"names by the name rule", {Entity("s"), Entity("my t"), Entity("For")},
         {Relation("e", 0, 1), Relation("e", 0, 2)}, "WITH `my t`, `For`\n"},
    };
    for (const Row& row : rows) {
        // No entity is returned here, so the node blocks in these texts come from the relations
        // alone.
        const std::string text = Convert(Record(row.entities, row.relations, {}));
        // Without a WITH line the first "LET " stands at position 0 and the cut is empty. A failed
        // conversion would also give an empty cut, but Convert has already reported it.
        EXPECT_EQ(text.substr(0, text.find("LET ")), row.firstLine) << row.label;
    }
}

// A collection named again in the next block keeps the form the name rule
// gives it, plain or between backticks, whatever the name before it was.
TEST(CreateQuery, CollectionNamesRepeatedFromBlockToBlock) {
    const std::string text = Convert(Record(
        {Entity(""), Entity("my airports"), Entity("my airports"), Entity("airports"), Entity("airports")},
        {Relation("my flights", 0, -1), Relation("my flights", 1, -1), Relation("my flights", 2, -1),
         Relation("flights", 3, -1), Relation("flights", 4, -1), Relation("my flights", 0, -1)},
        {}, {}));
    // These are views into text, which has to stay alive and unchanged until the comparison.
    std::vector<std::string_view> names;
    // One pass for each prefix, so the names come out grouped: the collections of the node blocks
    // first, then the edge collections, each group in the order of the text.
    for (const std::string_view prefix : {std::string_view("\tFOR x IN "), std::string_view(" OUTBOUND x ")}) {
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
            const std::size_t begin = at + prefix.size();
            // The name ends at a blank followed by a newline. A blank alone would cut `my
            // airports` in two.
            const std::string_view name = std::string_view(text).substr(begin, text.find(" \n", begin) - begin);
            // A traversal block also begins with "FOR x IN", but over a variable such as n0. The
            // first letter tells these apart only because no collection in this record starts with
            // an n.
            if (!name.starts_with('n')) names.push_back(name);
        }
    }
    // Five node collections and six edge collections: the last relation starts from entity 0 again
    // and reuses n0, so the empty name is not written a second time.
    const std::vector<std::string_view> expected = {
        "``", "`my airports`", "`my airports`", "airports", "airports",
        "`my flights`", "`my flights`", "`my flights`", "flights", "flights", "`my flights`"};
    EXPECT_EQ(names, expected);
}

// Blocks in the order of the relations, each after the node block it starts from.
TEST(CreateQuery, BlockOrderOfTwoRelations) {
    const std::string text = Convert(Record(
        {Airports("city", "New York"), Airports("city", "San Francisco"), Airports("state", "HI")},
        {Relation("flights", 2, 1, 1, 3, {Day15()}), Relation("flights", 0, -1)}, {0, 1, 2}, {0, 1}));
    std::vector<std::string_view> headers;
    for (std::size_t at = text.find("LET "); at != std::string::npos; at = text.find("LET ", at + 1)) {
        // Six characters hold "LET " and a name with a one-digit index. The closing lines, LET
        // nodes and LET edges, are cut to "LET no" and "LET ed".
        headers.push_back(std::string_view(text).substr(at, 6));
    }
    EXPECT_EQ(headers, (std::vector<std::string_view>{"LET n2", "LET r0", "LET n0", "LET r1", "LET no", "LET ed"}));
    // All three entities are returned, yet no node block is named in the union, because each of
    // them is an end of a relation and comes in through its paths.
    EXPECT_NE(text.find("LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), "
                        "flatten(r1[**].vertices), [],[]))\n"),
              std::string::npos);
    EXPECT_EQ(Count(text, "LET n1"), 0u) << "entity 1 is only an end";
}

// Two relations that begin at the same entity share its node block, whichever direction each one
// takes: r0 and r1 both loop over the single n0. The second row lists no returned relations, and
// both of its traversals still stand in the union.
TEST(CreateQuery, NodeBlocksAreWrittenOnceAndReused) {
    struct Row {
        std::string_view label;
        entity::IncomingQueryJSON record;
        std::string_view cleaned;
    };
    const Row rows[] = {
        {"two relations from one entity",
         Record({Entity("s"), Entity("t")}, {Relation("e", 0, 1), Relation("f", 0, -1)}, {0, 1}, {0, 1}),
         "WITH tLET n0 = (FOR x IN s RETURN x)"
         "LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x e OPTIONS { uniqueEdges: \"path\" }LIMIT 5000 RETURN DISTINCT p )"
         "LET r1 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x f OPTIONS { uniqueEdges: \"path\" }LIMIT 5000 RETURN DISTINCT p )"
         "LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), flatten(r1[**].vertices), [],[]))"
         "LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), flatten(r1[**].edges), [],[]))"
         "RETURN {\"vertices\":nodes, \"edges\":edges }"},
        {"an outbound start that a later relation enters inbound",
         Record({Entity("s")}, {Relation("e", 0, -1), Relation("f", -1, 0)}, {0}, {}),
         "LET n0 = (FOR x IN s RETURN x)"
         "LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x e OPTIONS { uniqueEdges: \"path\" }LIMIT 5000 RETURN DISTINCT p )"
         "LET r1 = (FOR x IN n0 FOR v, e, p IN 1..1 INBOUND x f OPTIONS { uniqueEdges: \"path\" }LIMIT 5000 RETURN DISTINCT p )"
         "LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), flatten(r1[**].vertices), [],[]))"
         "LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), flatten(r1[**].edges), [],[]))"
         "RETURN {\"vertices\":nodes, \"edges\":edges }"},
    };
    for (const Row& row : rows) {
        // The cleaned text has no newlines or tabs but keeps its blanks, which is why the expected
        // texts run "WITH t" straight into "LET n0".
        EXPECT_EQ(Cleaned(Convert(row.record)), row.cleaned) << row.label;
    }
}

TEST(CreateQuery, NodeBlockOfAnEntityATraversalJustFiltered) {
    // In a chain the node block of an entity follows the traversal whose
    // vertex filter holds the entity's constraints: each block must read as
    // the entity's block written alone, whatever its constraint holds.
    const std::vector<entity::QueryConstraintStruct> constraintLists[] = {
        {Constraint("state", "HI", "string", "exact")},
        {Constraint("my attr", "a \n\tAND v.x \n", "string", "contains")},
        {Constraint("a.filter", "7", "int", "GT")},
        {Constraint("in", "x\"y\\", "bool", "NEQ")},
        {Constraint("", "", "text", "excludes")},
        {Constraint("state", "HI", "string", "exact"), Constraint("city", "Hilo", "string", "NEQ")},
        {},
    };
    // The second list holds a value that reads like a filter line over v. It is part of the value,
    // so it must come through unchanged in the node block, where the conditions are written over
    // x. The other lists cover a path with a keyword, a keyword alone, characters to escape, empty
    // texts, two constraints and none.
    for (const auto& constraints : constraintLists) {
        // 0 -> 1 -> 2 -> 3, then 3 -> 1 and 4 -> 2: blocks that follow the
        // traversal into their entity, and blocks after other traversals.
        const auto record = Record({Entity("a", constraints), Entity("b", constraints), Entity("c", constraints),
                                    Entity("d", constraints), Entity("e", constraints)},
                                   {Relation("r", 0, 1), Relation("r", 1, 2), Relation("r", 2, 3),
                                    Relation("r", 3, 1), Relation("r", 4, 2)},
                                   {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4});
        // The relations start from 0, 1, 2, 3 and 4 in turn, so each adds one node block. n1, n2
        // and n3 directly follow the traversal that ends in their entity, while n4 follows the one
        // from 3 to 1.
        const std::string text = Convert(record);
        // front() may not be called on an empty list, so the empty case is told apart first.
        const std::string label = constraints.empty() ? "no constraints" : constraints.front().Value;
        for (std::int64_t i = 0; i < 5; ++i) {
            // The entity's block in a record that returns it alone.
            const std::string alone = Convert(Record(record.Entities, {}, {i}));
            // Without relations there is no WITH line, so the block starts at position 0 and runs
            // through the first closing parenthesis followed by a newline. Keeping the whole
            // entity list gives the block the same index, and so the same name, as in the chain.
            const std::string block = alone.substr(0, alone.find(")\n") + 2);
            EXPECT_EQ(Count(text, block), 1u) << label << ", n" << i << ": " << text;
        }
    }
}

TEST(CreateQuery, LargeRecordConvertsWithEveryBlock) {
    // 500 start entities, each also the start of 20 relations towards one of
    // 500 end entities; every relation and entity with constraints.
    constexpr int starts = 500;
    constexpr int relationsPerStart = 20;
    entity::IncomingQueryJSON record;
    record.Limit = 10;
    // Indices 0 to 499 are the starts and 500 to 999 the ends. Entity i has collection c followed
    // by i and the constraint k > i, so no two of them share a name.
    for (int i = 0; i < 2 * starts; ++i) {
        record.Entities.push_back(Entity("c" + std::to_string(i), {Constraint("k", std::to_string(i), "int", "GT")}));
        record.Return.Entities.push_back(i);
    }
    record.Entities.push_back(Airports("state", "HI"));  // untouched, returned
    record.Return.Entities.push_back(2 * starts);
    // This makes 10000 relations. The end depends only on i modulo 500, so the 20 relations of one
    // start all lead to the same end: start 1 always goes to entity 507. As 7 and 500 have no
    // common factor, the first 500 relations already reach every end once.
    for (int i = 0; i < starts * relationsPerStart; ++i) {
        const int start = i % starts;
        record.Relations.push_back(Relation("e", start, starts + (i * 7) % starts, 1, 2,
                                            {Day15(), Constraint("w", "x", "string", "contains")}));
        record.Return.Relations.push_back(i);
    }
    const std::string text = Convert(record);
    const std::size_t relations = record.Relations.size();
    EXPECT_EQ(Count(text, "LET r"), relations);
    EXPECT_EQ(Count(text, " OUTBOUND x e \n"), relations);
    // The constraint of each relation's end entity becomes a filter on v, so it is written once
    // per traversal even though 20 relations share that end.
    EXPECT_EQ(Count(text, "\tFILTER v.k > "), relations);
    EXPECT_EQ(Count(text, "\tFILTER p.edges[*].Day ALL == 15 \n"), relations);
    EXPECT_EQ(Count(text, "\tLIMIT 10 \n"), relations);
    // Traversals loop over n variables and do not match this prefix. The 500 end entities are
    // returned too, but get no node block.
    EXPECT_EQ(Count(text, "\tFOR x IN c"), static_cast<std::size_t>(starts)) << "one node block per start";
    EXPECT_EQ(Count(text, "\tFOR x IN airports"), 1u);
    // Each relation is flattened twice, for its vertices and for its edges.
    EXPECT_EQ(Count(text, "flatten("), 2 * relations);
    // Entity 1000 takes part in no relation, so it is the one node block named in the union, after
    // all the paths.
    EXPECT_NE(text.find(", n1000,[],[]))\n"), std::string::npos);
    // The end collections, in the order in which relations first reach them.
    std::string with = "WITH ";
    for (int i = 0; i < starts; ++i) {
        // The names run c500, c507, c514 and so on, wrapping from c997 to c504, and the last is
        // c993, which a newline follows instead of a comma.
        with += "c" + std::to_string(starts + (i * 7) % starts) + (i + 1 < starts ? ", " : "\n");
    }
    // Only the first 200 characters are printed on failure, as the whole text holds thousands of
    // blocks.
    EXPECT_TRUE(text.starts_with(with + "LET n0 = (\n")) << text.substr(0, 200);
}

}  // namespace
}  // namespace query2aql::aql
