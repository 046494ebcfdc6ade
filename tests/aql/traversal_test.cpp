// The node block and the two traversal blocks, written whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/detail/convertQueryInternal.h"
#include "fixtures.h"

using namespace query2aql;

namespace query2aql::aql {
namespace {

using testing::Airports;
using testing::Constraint;
using testing::Day15;
using testing::Entity;
using testing::Relation;

TEST(CreateNodeLet, BlockShapes) {
    struct Row {
        std::string_view label;
        entity::QueryEntityStruct node;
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
        std::string out;
        createNodeLet(out, row.node, row.index);
        EXPECT_EQ(out, row.block) << row.label;
    }
}

TEST(CreateRelationLet, BlockShapes) {
    const std::vector<entity::QueryEntityStruct> entities = {
        Airports("city", "San Francisco"),
        Airports("state", "HI"),
        Entity("partijen"),
    };
    enum Builder { outbound, inbound };
    struct Row {
        std::string_view label;
        Builder builder;
        entity::QueryRelationStruct relation;
        std::int64_t index;
        std::int64_t limit;
        std::string_view block;
    };
    const Row rows[] = {
        {"outbound, no end, path filter", outbound, Relation("flights", 0, -1, 1, 1, {Day15()}), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, limit -1", outbound, Relation("flights", 0, -1, 1, 1, {Day15()}), 0, -1,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, vertex filter before path filter", outbound, Relation("flights", 1, 0, 1, 3, {Day15()}), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n1 \n"
         "\tFOR v, e, p IN 1..3 OUTBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER v.city == \"San Francisco\" \n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, end -2 reads no entity", outbound, Relation("flights", 0, -2, 1, 1, {Day15()}), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, no filters, limit 0, second relation", outbound, Relation("lid_van", 2, 2, 0, 4), 1, 0,
         "LET r1 = (\n"
         "\tFOR x IN n2 \n"
         "\tFOR v, e, p IN 0..4 OUTBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 0 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, no filters, no limit, negative depth and limit", outbound, Relation("lid_van", 2, -1, -3, -5), 7, -1,
         "LET r7 = (\n"
         "\tFOR x IN n2 \n"
         "\tFOR v, e, p IN -3..-5 OUTBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "RETURN DISTINCT p )\n"},
        {"outbound, negative limit other than -1", outbound, Relation("lid_van", 2, -1), 0, -2,
         "LET r0 = (\n"
         "\tFOR x IN n2 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT -2 \n"
         "RETURN DISTINCT p )\n"},
        {"outbound, collection names that need backticks", outbound, Relation("lid van", 0, -1), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 OUTBOUND x `lid van` \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"inbound, no vertex filter although the entity has constraints", inbound, Relation("flights", -1, 0), 0, 5000,
         "LET r0 = (\n"
         "\tFOR x IN n0 \n"
         "\tFOR v, e, p IN 1..1 INBOUND x flights \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tLIMIT 5000 \n"
         "RETURN DISTINCT p )\n"},
        {"inbound from start -4, path filter, no limit, reserved edge name", inbound, Relation("Outbound", -4, 1, 2, 2, {Day15()}), 3, -1,
         "LET r3 = (\n"
         "\tFOR x IN n1 \n"
         "\tFOR v, e, p IN 2..2 INBOUND x `Outbound` \n"
         "\tOPTIONS { uniqueEdges: \"path\" }\n"
         "\tFILTER p.edges[*].Day ALL == 15 \n"
         "RETURN DISTINCT p )\n"},
    };
    for (const Row& row : rows) {
        std::string out;
        if (row.builder == outbound) {
            createRelationLetWithFromEntity(out, row.relation, row.index, entities, row.limit);
        } else {
            createRelationLetWithOnlyToEntity(out, row.relation, row.index, entities, row.limit);
        }
        EXPECT_EQ(out, row.block) << row.label;
    }
}

}  // namespace
}  // namespace query2aql::aql
