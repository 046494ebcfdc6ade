// The node block and the two traversal blocks, written whole, each cut
// from the text of a record that holds it.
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

// A failed conversion marks the test as failed but still returns, with an empty string, so the
// caller's comparison runs as well. The error is read only when the check fails, because gtest
// evaluates what is streamed into EXPECT_TRUE in that case alone.
std::string Convert(entity::IncomingQueryJSON record) {
    const auto converted = NewService([](std::string_view) {}).ConvertQuery(record);
    EXPECT_TRUE(converted.has_value()) << converted.error().Message();
    return converted.value_or("");
}

// The text from the first occurrence of `head` to the end of the first
// `tail` after it.
std::string Cut(std::string_view text, std::string_view head, std::string_view tail) {
    const std::size_t begin = text.find(head);
    // A missing head gives a sentence holding the whole text, which equals no expected block, so
    // the failed comparison shows what the conversion wrote.
    if (begin == std::string_view::npos) return "no " + std::string(head) + " in " + std::string(text);
    // The search starts at begin, so a tail in front of the head, such as the end of an earlier
    // block, is passed over.
    const std::size_t end = text.find(tail, begin);
    // The length counts the tail itself: with the head at 5 and a 2-character tail found at 40, it
    // is 40 + 2 - 5 = 37.
    return std::string(text.substr(begin, end + tail.size() - begin));
}

// The node block of entity `index` when it is returned alone, behind
// `index` entities that are not.
std::string NodeBlock(const entity::QueryEntityStruct& node, std::size_t index) {
    // The fillers push node to position index, which sets the number in its variable name: 12
    // fillers make the tested block n12.
    std::vector<entity::QueryEntityStruct> entities(index, testing::Entity("unused"));
    entities.push_back(node);
    // The fillers are not returned and write no block, so the first "LET n" opens the tested one.
    // The "LET nodes" line starts with the same characters but comes later in the query.
    return Cut(Convert(testing::Record(entities, {}, {static_cast<std::int64_t>(index)})), "LET n", ")\n");
}

using testing::Airports;
using testing::Constraint;
using testing::Day15;
using testing::Entity;
using testing::Relation;

// The first constraint opens with FILTER and the second joins it with AND; string values are
// quoted and int values stay bare. Names with a hyphen or a blank get backticks. The comparison is
// exact, down to the blank in front of most line feeds.
TEST(CreateNodeLet, BlockShapes) {
    struct Row {
        std::string_view label;
        entity::QueryEntityStruct node;
        // Serves twice: as the number of fillers in front of the node and as the number the
        // expected block carries after "n".
        std::int64_t index;
        std::string_view block;
    };
    const Row rows[] = {
        {"no constraints", Entity("kamerleden"), 1,
         "LET n1 = (\n"
         "\tFOR x IN kamerleden \n"
         "\tRETURN x\n"
         ")\n"},
        {"one constraint", Airports("state", "HI"), 0,
         "LET n0 = (\n"
         "\tFOR x IN airports \n"
         "\tFILTER x.state == \"HI\" \n"
         "\tRETURN x\n"
         ")\n"},
        {"two constraints, collection with a hyphen", Entity("air-ports", {Constraint("a", "1", "int", "GT"), Constraint("b", "2", "int", "LT")}), 12,
         "LET n12 = (\n"
         "\tFOR x IN `air-ports` \n"
         "\tFILTER x.a > 1 \n"
         "\tAND x.b < 2 \n"
         "\tRETURN x\n"
         ")\n"},
        {"collection with a blank", Entity("my airports"), 3,
         "LET n3 = (\n"
         "\tFOR x IN `my airports` \n"
         "\tRETURN x\n"
         ")\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NodeBlock(row.node, static_cast<std::size_t>(row.index)), row.block) << row.label;
    }
}

TEST(CreateRelationLet, BlockShapes) {
    // The entity a relation ends at decides the vertex filter: end 0 gives v.city == "San
    // Francisco", while end 2 has no constraints and gives no FILTER v line.
    const std::vector<entity::QueryEntityStruct> entities = {
        Airports("city", "San Francisco"),
        Airports("state", "HI"),
        Entity("partijen"),
    };
    struct Row {
        std::string_view label;
        entity::QueryRelationStruct relation;
        std::int64_t index;
        // Goes into the record as its limit. -1 leaves the LIMIT line out, while 0 and -2 are
        // written as they are. It sits beside index with the same type, so swapped numbers in a
        // row still compile.
        std::int64_t limit;
        std::string_view block;
    };
    // Relation takes the collection, start, end, minimum and maximum depth and the path
    // constraints; without depths the block reads 1..1. A start of 0 or more walks OUTBOUND from
    // that node block, and a negative start walks INBOUND from the end's block: start -4 with end
    // 1 reads n1.
    const Row rows[] = {
        {"outbound, no end, path filter", Relation("flights", 0, -1, 1, 1, {Day15()}), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, limit -1", Relation("flights", 0, -1, 1, 1, {Day15()}), 0, -1,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, vertex filter before path filter", Relation("flights", 1, 0, 1, 3, {Day15()}), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n1 \n"
         "\tFOR v, e, p IN 1..3 OUTBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER v.city == \"San Francisco\" \n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, end -2 reads no entity", Relation("flights", 0, -2, 1, 1, {Day15()}), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, no filters, limit 0, second relation", Relation("lid_van", 2, 2, 0, 4), 1, 0,
         "LET r1 = (\n"
         "\tFOR x IN n2 \n"
         "\tFOR v, e, p IN 0..4 OUTBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 0 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, no filters, no limit, negative depth and limit", Relation("lid_van", 2, -1, -3, -5), 7, -1,
         "LET r7 = (\n"
         "\tFOR x IN n2 \n"
         "\tFOR v, e, p IN -3..-5 OUTBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "RETURN DISTINCT p )\n"},
        {"outbound, negative limit other than -1", Relation("lid_van", 2, -1), 0, -2,
         "LET r0 = (\n"
         "\tFOR x IN n2 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT -2 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, collection names that need backticks", Relation("lid van", 0, -1), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x `lid van` \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"inbound, no vertex filter although the entity has constraints", Relation("flights", -1, 0), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 INBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"inbound from start -4, path filter, no limit, reserved edge name", Relation("Outbound", -4, 1, 2, 2, {Day15()}), 3, -1,
         "LET r3 = (\n"
         "\tFOR x IN n1 \n"
         "\tFOR v, e, p IN 2..2 INBOUND x `Outbound` \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "RETURN DISTINCT p )\n"},
    };
    for (const Row& row : rows) {
        // Relations with neither end before it give the relation its index
        // and write no block.
        std::vector<entity::QueryRelationStruct> relations(static_cast<std::size_t>(row.index), Relation("none", -1, -1));
        // Added last, the tested relation takes the number after its fillers: index 7 means
        // fillers 0 to 6 and a block named r7.
        relations.push_back(row.relation);
        // The return list is empty, yet the relation block is still expected.
        entity::IncomingQueryJSON record = testing::Record(entities, relations, {});
        record.Limit = row.limit;
        // The head skips the node blocks in front. The tail is the block's whole closing line, so
        // the cut runs through the filters and LIMIT.
        EXPECT_EQ(Cut(Convert(record), "LET r", "RETURN DISTINCT p )\n"), row.block) << row.label;
    }
}

}  // namespace
}  // namespace query2aql::aql
