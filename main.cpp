// The check executable: the built-in conversion cases and benchmarks, run by
// the case runner with its command-line options. Exits with the runner's
// status: 0 after "PASS", 1 after "FAIL", 2 for options it cannot parse.
#include "query2aql/aql/convertQueryBenchmark_test.h"
#include "query2aql/aql/convertQuery_test.h"
#include "testkit/testing.h"

using namespace query2aql;

namespace {

// A view of a string literal, so its characters last for the whole program and the runner can be
// handed it without a copy.
constexpr std::string_view importPath = "example.org/query2aql/query2aql/aql";

// Each row ties a name, typed by hand, to a function: renaming one leaves the other as it was, so
// change both together. A new case needs a row here as well as its declaration, since main hands
// the runner this table and nothing finds cases by itself.
const testkit::InternalTest tests[] = {
    {"TestEmptyQueryConversion", aql::TestEmptyQueryConversion},
    {"TestMultipleEntityTypes", aql::TestMultipleEntityTypes},
    {"TestEntityOneAttributeQuery", aql::TestEntityOneAttributeQuery},
    {"TestRelationWithConstraint", aql::TestRelationWithConstraint},
    {"TestModifierCountEntity", aql::TestModifierCountEntity},
    {"TestModifierCountEntityAttribute", aql::TestModifierCountEntityAttribute},
    {"TestModifierCountRelation", aql::TestModifierCountRelation},
    {"TestModifierCountEntitySwap", aql::TestModifierCountEntitySwap},
    {"TestModifierCountRelationAttribute", aql::TestModifierCountRelationAttribute},
    {"TestRelationWithInOutConstraint", aql::TestRelationWithInOutConstraint},
    {"TestTwoRelations", aql::TestTwoRelations},
    {"TestRelationWithOnlyToNode", aql::TestRelationWithOnlyToNode},
    {"TestTooManyReturnEntities", aql::TestTooManyReturnEntities},
    {"TestTooManyReturnRelations", aql::TestTooManyReturnRelations},
    {"TestNegativeReturnEntities", aql::TestNegativeReturnEntities},
    {"TestNoRelationsField", aql::TestNoRelationsField},
    {"TestDoubleWITH", aql::TestDoubleWITH},
    {"TestEntityFromLowerThanNegativeOneInRelation", aql::TestEntityFromLowerThanNegativeOneInRelation},
};

// Kept apart from the cases because its rows have another type and go to the runner as an argument
// of their own.
const testkit::InternalBenchmark benchmarks[] = {
    {"BenchmarkConvertEmptyQuery", aql::BenchmarkConvertEmptyQuery},
    {"BenchmarkConvertOneAttributeQuery", aql::BenchmarkConvertOneAttributeQuery},
    {"BenchmarkConvertTwoRelationQuery", aql::BenchmarkConvertTwoRelationQuery},
};

}  // namespace

int main(int argc, char** argv) {
    // Both tables have static storage and so outlive m. The argument list goes in whole, program
    // name included.
    testkit::M m(importPath, tests, benchmarks, {}, argc, argv);
    // Returning the status, rather than calling exit here, lets m be destroyed first.
    return m.Run();
}
