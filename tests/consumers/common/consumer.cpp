// A program of another project that takes in query2aql: it converts one
// document with the one-call entry and with the two steps, and checks both
// texts. Exits 0 when all holds.
#include "neighbour.h"

#include <query2aql/aql/queryConverter.h>
#include <query2aql/entity/queryStruct.h>
#include <query2aql/json/unmarshal.h>
#include <query2aql/query2aql.h>
#include <query2aql/version.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view airportsDocument = R"({"return": {"entities": [0]},
  "entities": [{"type": "airports", "constraints": [
    {"attribute": "state", "value": "HI", "dataType": "string", "matchType": "exact"}]}]})";

// Compared byte for byte, so the blank before a line feed and the tabs count. The single entity
// becomes n0; with no relations, edges is a union of empty lists.
constexpr std::string_view airportsText =
    "LET n0 = (\n\tFOR x IN airports \n\tFILTER x.state == \"HI\" \n\tRETURN x\n)\n\n"
    "LET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))\n"
    "LET edges = first(RETURN UNION_DISTINCT([],[]))\n"
    "RETURN {\"vertices\":nodes, \"edges\":edges }";

bool check(bool holds, const char* what) {
    if (!holds) std::fprintf(stderr, "consumer: %s does not hold\n", what);
    return holds;
}

}  // namespace

int main() {
    // json here is a type at global scope, so this compiles only while the library keeps its own
    // json namespace inside query2aql.
    [[maybe_unused]] json neighbourValue{};
    bool ok = check(query2aql::Version() == QUERY2AQL_VERSION_STRING, "the version");

    const auto converted = query2aql::Convert(airportsDocument);
    // The check stands left of && so that it runs, and prints, even after an earlier one failed.
    // Within it, has_value() guards the dereference.
    ok = check(converted.has_value() && converted->Query == airportsText, "the one-call conversion") && ok;

    query2aql::entity::IncomingQueryJSON query;
    const auto read = query2aql::json::Unmarshal(airportsDocument, query);
    const auto text = query2aql::aql::NewService().ConvertQuery(query);
    ok = check(read.has_value() && text.has_value() && *text == airportsText, "the two-step conversion") && ok;

    // Index 1 is asked for while the document has no entities, so the conversion must fail, and
    // with the kind for a bad entity in return.
    const auto refused = query2aql::Convert(R"({"return": {"entities": [1]}})");
    ok = check(!refused && refused.error().Kind() == query2aql::errors::Kind::EntityInReturn, "the refusal's kind") &&
         ok;
    return ok ? 0 : 1;
}
