// --bind run as a process: the cursor request body for a document and for
// each line, compacted on demand, and the documents that only bind mode
// converts.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "query2aql/aql/convertQuery_test.h"
#include "tests/cmd/command.h"
#include "tests/support/references.h"

namespace {

using support::Outcome;
using cmdtest::RunCommand;

// One entity with one exact constraint, so that binding takes out both kinds of variable: the
// collection under "@collection0" and the value "HI" under "value0". The two bodies below are the
// expected output for this document and have to change with it.
constexpr std::string_view hawaiiDocument =
    R"({"return":{"entities":[0]},"entities":[{"type":"airports","constraints":[{"attribute":"state","value":"HI","dataType":"string","matchType":"exact"}]}]})";
// In this raw string \n and \t are JSON escapes of two characters, so the body takes one output
// line even when the query is not compacted. The query writes @@collection0 while the key is
// "@collection0": AQL marks a bound collection with a second @, and the key keeps one of the two.
constexpr std::string_view hawaiiBody =
    R"({"query":"LET n0 = (\n\tFOR x IN @@collection0 \n\tFILTER x.state == @value0 \n\tRETURN x\n)\n\nLET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))\nLET edges = first(RETURN UNION_DISTINCT([],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }","bindVars":{"@collection0":"airports","value0":"HI"}})";
// Differs from hawaiiBody only inside the query text, where each run of blanks and \n or \t
// escapes is one space; bindVars is the same.
constexpr std::string_view hawaiiCompactBody =
    R"({"query":"LET n0 = ( FOR x IN @@collection0 FILTER x.state == @value0 RETURN x ) LET nodes = first(RETURN UNION_DISTINCT(n0,[],[])) LET edges = first(RETURN UNION_DISTINCT([],[])) RETURN {\"vertices\":nodes, \"edges\":edges }","bindVars":{"@collection0":"airports","value0":"HI"}})";
// A lone entity whose collection is named like the block before it.
constexpr std::string_view clashDocument =
    R"({"return":{"entities":[0,1]},"entities":[{"type":"airports"},{"type":"n0"}]})";
// The first entity's block is called n0, so an inline "FOR x IN n0" in the second block would read
// that block's result and not the collection. Bound as "@collection1":"n0" the name is plain data,
// which is why the same document converts with -b.
constexpr std::string_view clashMessage =
    "collection name clashes with a query variable: entities[1].type is \"n0\", which the query reads as its "
    "variable; --bind converts it";

// An owning copy, so that the case tables can join a constant to other text with +, which two
// string_views do not offer.
std::string str(std::string_view text) { return std::string(text); }

TEST(Bind, WritesTheCursorRequestBody) {
    // Each row is one run of the process, compared byte for byte on both streams, so out and err
    // carry their final line feeds. "-bc" and "-lbc" also show that short options can be joined.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"one document", {"--bind"}, str(hawaiiDocument), 0, str(hawaiiBody) + "\n", ""},
        {"compact", {"-bc"}, str(hawaiiDocument), 0, str(hawaiiCompactBody) + "\n", ""},
        {"lines: a body a converted line, errors as without --bind",
         {"--lines", "--bind"},
         str(hawaiiDocument) + "\n" + R"({"return":{"entities":[3]}})" + "\n" + str(hawaiiDocument) + "\n",
         1,
         str(hawaiiBody) + "\n" + R"({"error":"non-existing entity referenced in return: return.entities[0] is 3, and there are no entities","line":2})" + "\n" +
             str(hawaiiBody) + "\n",
         "query2aql: <stdin>: line 2: non-existing entity referenced in return: return.entities[0] is 3, and there are no entities\n"},
        {"lines, compact", {"-lbc"}, str(hawaiiDocument) + "\n", 0, str(hawaiiCompactBody) + "\n", ""},
        // Values keep their texts, but the Unicode line breaks in them are
        // escaped so that a body stays one line for Unicode's line splitting.
        {"line breaks in a bound value, lines",
         {"-lbc"},
         R"({"return":{"entities":[0]},"entities":[{"type":"a","constraints":[{"attribute":"s","value":"x\u2028y\u2029z\u0085","dataType":"string","matchType":"exact"}]}]})"
         "\n",
         0,
         R"({"query":"LET n0 = ( FOR x IN @@collection0 FILTER x.s == @value0 RETURN x ) LET nodes = first(RETURN UNION_DISTINCT(n0,[],[])) LET edges = first(RETURN UNION_DISTINCT([],[])) RETURN {\"vertices\":nodes, \"edges\":edges }","bindVars":{"@collection0":"a","value0":"x\u2028y\u2029z\u0085"}})"
         "\n",
         ""},
        {"line breaks in a bound value, one document",
         {"-bc"},
         R"({"return":{"entities":[0]},"entities":[{"type":"a","constraints":[{"attribute":"s","value":"x\u2028y","dataType":"string","matchType":"exact"}]}]})",
         0,
         R"({"query":"LET n0 = ( FOR x IN @@collection0 FILTER x.s == @value0 RETURN x ) LET nodes = first(RETURN UNION_DISTINCT(n0,[],[])) LET edges = first(RETURN UNION_DISTINCT([],[])) RETURN {\"vertices\":nodes, \"edges\":edges }","bindVars":{"@collection0":"a","value0":"x\u2028y"}})"
         "\n",
         ""},
        {"a collection named like a variable, inline", {}, str(clashDocument), 1, "",
         "query2aql: <stdin>: " + str(clashMessage) + "\n"},
        {"a collection named like a variable, with --bind", {"-b"}, str(clashDocument), 0,
         R"({"query":"LET n0 = (\n\tFOR x IN @@collection0 \n\tRETURN x\n)\nLET n1 = (\n\tFOR x IN @@collection1 \n\tRETURN x\n)\n\nLET nodes = first(RETURN UNION_DISTINCT(n0,n1,[],[]))\nLET edges = first(RETURN UNION_DISTINCT([],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }","bindVars":{"@collection0":"airports","@collection1":"n0"}})"
         "\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = RunCommand(c.args, c.input);
        // EXPECT and not ASSERT, so that a wrong status still shows both streams and the later
        // rows still run.
        EXPECT_EQ(got.Status, c.status);
        EXPECT_EQ(got.Stdout, c.out);
        EXPECT_EQ(got.Stderr, c.err);
    }
}

// Every built-in document that converts gives one JSON object with the query
// as a string and the bind variables as an object, compacted or not.
TEST(Bind, EveryBodyIsJSON) {
    // Reused for every body. What simdjson's DOM hands out lives in the parser until its next
    // parse, so body, query and variables are good only within one turn of the inner loop.
    simdjson::dom::parser parser;
    for (const support::Reference& reference : support::References()) {
        // Holds the whole argument of a run: "--bind" for the normal layout, then "-bc" for the
        // compact one.
        for (const char* compact : {"--bind", "-bc"}) {
            SCOPED_TRACE(std::string(reference.Name) + " " + compact);
            const Outcome got = RunCommand({compact}, reference.Document);
            if (got.Status != 0) continue;  // the refused cases
            ASSERT_TRUE(got.Stdout.ends_with('\n'));
            simdjson::dom::object body;
            // The padded copy may die at the end of this statement because the DOM parser keeps
            // its own copy of the strings. Parsing straight into an object also fails for valid
            // JSON of another type, such as an array.
            ASSERT_EQ(parser.parse(simdjson::padded_string(got.Stdout)).get(body), simdjson::SUCCESS) << got.Stdout;
            // Exactly the two members read below, so a third one beside them fails here.
            EXPECT_EQ(body.size(), 2u);
            std::string_view query;
            simdjson::dom::object variables;
            // get() reports an error for a missing member as well as for one of another type, so
            // SUCCESS covers presence and type together.
            EXPECT_EQ(body["query"].get(query), simdjson::SUCCESS);
            EXPECT_EQ(body["bindVars"].get(variables), simdjson::SUCCESS);
        }
    }
}

}  // namespace
