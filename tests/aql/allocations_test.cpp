// A conversion of an ordinary record makes exactly one heap allocation: its
// text, reserved once at a size that holds it whole; in bind mode two, the
// text and the variables. So in the compact layout too, whose literals write
// their line breaks as escapes. This program links the counting replacements of
// the global allocation functions, so it is a program of its own.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/queryConverter.h"
#include "fixtures.h"
#include "tests/support/allocations.h"

using namespace query2aql;

namespace query2aql::aql {
namespace {

using testing::Airports;
using testing::Constraint;
using testing::Day15;
using testing::Entity;
using testing::Modifier;
using testing::Relation;

using testing::Record;

TEST(Allocations, OneForTheTextOfAnOrdinaryRecord) {
    // Names and values that need every escape, so the reserved size is tested
    // at its limits too.
    const std::string escapes = "``\\\\\"\"";
    // Long enough that a bound short of the escapes has no slack to hide in.
    const std::string backticks(1000, '`');
    const std::string quotes(1000, '"');
    // Every character the compact layout writes as an escape of six.
    const std::string controls(1000, '\x01');
    const std::string breaks = "\n\t\r\x01\x7f\xc2\x85\xe2\x80\xa8\xe2\x80\xa9";
    struct Row {
        std::string_view label;
        entity::IncomingQueryJSON record;
    };
    const Row rows[] = {
        {"empty", entity::IncomingQueryJSON{}},
        {"one entity", Record({Airports("state", "HI")}, {}, {0}, {})},
        {"two relations",
         Record({Airports("city", "New York"), Airports("city", "San Francisco"), Airports("state", "HI")},
                {Relation("flights", 2, 1, 1, 3, {Day15()}), Relation("flights", 0, -1)}, {0, 1, 2}, {0, 1})},
        {"WITH line, reuse, relation without ends",
         Record({Entity("kamerleden"), Entity("partijen"), Entity("commissies")},
                {Relation("lid_van", 0, 1), Relation("x", -1, -1), Relation("onderdeel_van", 0, 2),
                 Relation("in", -1, 2)},
                {0, 1, 2}, {0, 1})},
        {"path aggregate", Record({Airports("state", "HI")}, {Relation("flights", 0, -1, 1, 1, {Day15()})}, {0}, {0},
                                  {Modifier("AVG", "relation", 0, 0)})},
        {"element aggregate", Record({Airports("state", "HI")}, {}, {0}, {}, {Modifier("COUNT", "entity", 0, 0)})},
        {"every character escaped",
         Record({Entity(escapes, {Constraint(escapes, escapes, "string", "excludes"),
                                  Constraint(escapes, escapes, "int", "GT")}),
                 Entity(escapes, {Constraint(escapes, escapes, "string", "contains")})},
                {Relation(escapes, 0, 1, -1000000, 1000000, {Constraint(escapes, escapes, "string", "contains"),
                                                             Constraint("_._._", escapes, "text", "excludes")})},
                {0, 1}, {0}, {Modifier(escapes, "relation", 0, 1)})},
        {"long collection name", Record({Entity(backticks)}, {}, {0}, {})},
        {"long attribute", Record({Entity("a", {Constraint(backticks, "1", "int", "EQ")})}, {}, {0}, {})},
        {"long value", Record({Entity("a", {Constraint("a", quotes, "string", "contains")})}, {}, {0}, {})},
        {"long edge collection and WITH name",
         Record({Entity("a"), Entity(backticks)}, {Relation(backticks, 0, 1)}, {0}, {0})},
        {"long function and attribute", Record({Entity("a", {Constraint(backticks, "1", "int", "EQ")})}, {}, {0}, {},
                                               {Modifier(backticks, "entity", 0, 0)})},
        {"line breaks everywhere",
         Record({Entity(breaks, {Constraint(breaks, breaks, "string", "contains")}), Entity(controls)},
                {Relation(controls, 0, 1, 1, 1, {Constraint(controls, controls, "string", "excludes")})}, {0, 1}, {0},
                {Modifier(controls, "relation", 0, 0)})},
        {"long control characters", Record({Entity("a", {Constraint(controls, controls, "string", "NEQ")})}, {}, {0},
                                           {}, {Modifier(controls, "entity", 0, 0)})},
    };
    const Service service = NewService([](std::string_view) {});
    struct Layout {
        std::string_view name;
        decltype(&Service::ConvertQuery) convert;
        decltype(&Service::ConvertQueryBind) bind;
    };
    const Layout layouts[] = {{"lines", &Service::ConvertQuery, &Service::ConvertQueryBind},
                              {"compact", &Service::ConvertQueryCompact, &Service::ConvertQueryBindCompact}};
    for (const Layout& layout : layouts) {
        for (const Row& row : rows) {
            SCOPED_TRACE(layout.name);
            entity::IncomingQueryJSON record = row.record;
            const support::AllocationCount count;
            const auto converted = (service.*layout.convert)(record);
            const auto allocations = count.Calls();
            ASSERT_TRUE(converted.has_value()) << row.label << ": " << converted.error().Message();
            EXPECT_EQ(allocations, 1u) << row.label;

            // Bind mode: the text and the variables.
            record = row.record;
            const support::AllocationCount boundCount;
            const auto bound = (service.*layout.bind)(record);
            const auto boundAllocations = boundCount.Calls();
            ASSERT_TRUE(bound.has_value()) << row.label << ": " << bound.error().Message();
            // Short variables (the empty query's "{}") fit in the string itself.
            const bool variablesOnTheHeap = bound->BindVars.capacity() > std::string().capacity();
            EXPECT_EQ(boundAllocations, variablesOnTheHeap ? 2u : 1u) << row.label;
        }
    }
}

}  // namespace
}  // namespace query2aql::aql
