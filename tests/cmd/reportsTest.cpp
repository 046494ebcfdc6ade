// What the command tells the people who write documents: where a syntax
// error lies, what a bad index is and what it was checked against, the
// warnings of the lint step in both modes, --strict and --quiet, and several
// FILEs in --lines mode.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/command.h"

namespace {

using support::Outcome;
using cmdtest::RunCommand;

const std::string emptyQuery =
    R"("\nLET nodes = first(RETURN UNION_DISTINCT([],[]))\nLET edges = first(RETURN UNION_DISTINCT([],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }")";

// A syntax error names its line and column in the document; in --lines mode
// the column within the input line, beside its number, and as "column" in
// the line's result.
TEST(Positions, SyntaxErrorsNameLineAndColumn) {
    const struct {
        const char* name;
        std::string document;
        std::string place;  // as a single document gives it, with what was expected there
    } cases[] = {
        {"first line", R"({"limit":1,,"x":2})", "line 1, column 12: expected a key: "},
        {"a key without its comma, on the last line", "{\n\t\"limit\": 1\n\"x\": 2}",
         "line 3, column 1: expected ',' or '}': "},
        {"after lines of tabs and blanks", "{\n  \"return\": {\"entities\": [0]},\n  \"limit\": 5,,\n}",
         "line 3, column 14: expected a key: "},
        {"value missing at the end", "{\"limit\":\n", "line 2, column 1: expected a value: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = RunCommand({}, c.document);
        EXPECT_EQ(got.Status, 1);
        EXPECT_TRUE(got.Stderr.starts_with("query2aql: <stdin>: " + c.place)) << got.Stderr;
    }
    // In --lines mode, at line 3 of the input, the column is the one within that line.
    const Outcome got = RunCommand({"--lines"}, "{}\n\n" R"({"limit":1,,"x":2})" "\n");
    EXPECT_EQ(got.Status, 1);
    EXPECT_NE(got.Stderr.find("\nquery2aql: <stdin>: line 3, column 12: "), std::string::npos) << got.Stderr;
    EXPECT_TRUE(got.Stdout.ends_with(R"(,"line":3,"column":12})" "\n")) << got.Stdout;
}

// A string that breaks: the error lies in the string, on the line where it
// is, the line feeds before it counted.
TEST(Positions, ErrorsInsideStringsCountTheLinesBefore) {
    const struct {
        const char* name;
        std::string document;
        std::string line;
    } cases[] = {
        {"bad escape", "{\"entities\": [\n{\"type\": \"a\\qb\"}]}", "line 2, column "},
        {"line feed inside a string", "{\"entities\": [{\"type\": \"a\nb\"}]}", "line "},
        {"control character after a line feed", "{\n\"databaseName\": \"a\x01\"}", "line 2, column "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = RunCommand({}, c.document);
        EXPECT_EQ(got.Status, 1);
        EXPECT_TRUE(got.Stderr.starts_with("query2aql: <stdin>: " + c.line)) << got.Stderr;
        EXPECT_NE(got.Stderr.find(", column "), std::string::npos) << got.Stderr;
    }
}

// A reference error says which index, what it is, and what it was checked
// against; in --lines mode the same message is the line's error.
TEST(References, NameTheIndexAndTheCount) {
    const struct {
        std::string document;
        std::string message;
    } cases[] = {
        {R"({"return":{"entities":[0,3,1]},"entities":[{"type":"a"},{"type":"b"}]})",
         "non-existing entity referenced in return: return.entities[1] is 3, and there are 2 entities"},
        {R"({"return":{"entities":[-1,0]},"entities":[{"type":"a"}]})",
         "non-existing entity referenced in return: return.entities[0] is -1, and there is 1 entity"},
        {R"({"return":{"entities":[0]}})",
         "non-existing entity referenced in return: return.entities[0] is 0, and there are no entities"},
        {R"({"entities":[{"type":"a"}],"relations":[{"type":"f","entityFrom":0,"entityTo":5}],"limit":1})",
         "non-exisiting entity referenced in relation: relations[0].entityTo is 5, and there is 1 entity"},
        {R"({"return":{"relations":[2]},"entities":[{"type":"a"}],"relations":[{"type":"f","entityTo":-1}],"limit":1})",
         "non-existing relation referenced in return: return.relations[0] is 2, and there is 1 relation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Outcome got = RunCommand({}, c.document);
        EXPECT_EQ(got.Status, 1);
        EXPECT_EQ(got.Stderr, "query2aql: <stdin>: " + c.message + "\n");
        got = RunCommand({"--lines"}, c.document);
        EXPECT_EQ(got.Stderr, "query2aql: <stdin>: line 1: " + c.message + "\n");
        EXPECT_EQ(got.Stdout, R"({"error":")" + c.message + R"(","line":1})" "\n");
    }
}

// A modifier's selected entity or relation that does not exist is counted
// in its own list, not among the constraints its attribute would index.
TEST(References, CountTheListAModifierSelectsFrom) {
    const std::string start = R"({"return":{"entities":[0]},"entities":[{"type":"a"}],)"
                              R"("relations":[{"type":"f","entityFrom":0,"entityTo":-1}],"modifiers":[{"type":"SUM",)";
    const struct {
        std::string document;
        std::string message;
    } cases[] = {
        {start + R"("selectedType":"relation","selectedTypeId":3,"attributeIndex":0}]})",
         "non-existing relation referenced in modifier: modifiers[0].selectedTypeId is 3, and there is 1 relation"},
        {start + R"("selectedType":"entity","selectedTypeId":2,"attributeIndex":0}]})",
         "non-existing entity referenced in modifier: modifiers[0].selectedTypeId is 2, and there is 1 entity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome got = RunCommand({}, c.document);
        EXPECT_EQ(got.Status, 1);
        EXPECT_TRUE(got.Stderr.ends_with("query2aql: <stdin>: " + c.message + "\n")) << got.Stderr;
    }
}

// The warnings in both modes: on standard error in the command's form, and
// in --lines output as the line's "warnings"; under --strict as errors that
// fail the document; under --quiet nowhere.
TEST(Warnings, InBothModesStrictAndQuiet) {
    const std::string document =
        R"({"entities":[{"type":"a"}],"relations":[{"type":"f","entityFrom":0,"entityTo":-1,"depth":{"min":2,"max":1}}]})";
    const std::string limit =
        "limit: 0 (also when absent) lets every traversal return no paths (LIMIT 0); give the greatest number of paths, "
        "or -1 for no limit";
    const std::string depth = "relations[0].depth: min 2 is above max 1, so no path matches";
    const std::string query = "LET n0 = (\n\tFOR x IN a \n\tRETURN x\n)\n";  // the text's start
    const std::string warningsArray = R"(,"warnings":[")" + limit + R"(",")" + depth + R"("]})" "\n";

    Outcome got = RunCommand({}, document);
    EXPECT_EQ(got.Status, 0);
    EXPECT_TRUE(got.Stdout.starts_with(query));
    EXPECT_EQ(got.Stderr, "query2aql: <stdin>: warning: " + limit + "\nquery2aql: <stdin>: warning: " + depth + "\n");

    got = RunCommand({"--lines"}, "{}\n" + document + "\n");
    EXPECT_EQ(got.Status, 0);
    EXPECT_TRUE(got.Stdout.starts_with(R"({"query":)" + emptyQuery + "}\n" + R"({"query":"LET n0 = )")) << got.Stdout;
    EXPECT_TRUE(got.Stdout.ends_with(warningsArray)) << got.Stdout;
    EXPECT_EQ(got.Stderr, "query2aql: <stdin>: line 2: warning: " + limit + "\nquery2aql: <stdin>: line 2: warning: " +
                           depth + "\n");

    for (const std::vector<std::string>& args : {std::vector<std::string>{"--strict"}, {"--strict", "--quiet"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        got = RunCommand(args, document);
        EXPECT_EQ(got.Status, 1);
        EXPECT_EQ(got.Stdout, "");
        EXPECT_EQ(got.Stderr, "query2aql: <stdin>: " + limit + "\nquery2aql: <stdin>: " + depth + "\n");
    }

    got = RunCommand({"--lines", "--strict"}, "{}\n" + document + "\n");
    EXPECT_EQ(got.Status, 1);
    EXPECT_EQ(got.Stdout, R"({"query":)" + emptyQuery + "}\n" + R"({"error":")" + limit + R"(","line":2)" + warningsArray);
    EXPECT_EQ(got.Stderr, "query2aql: <stdin>: line 2: " + limit + "\nquery2aql: <stdin>: line 2: " + depth + "\n");

    for (const std::vector<std::string>& args : {std::vector<std::string>{"--quiet"}, {"-q", "--lines"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        got = RunCommand(args, document);
        EXPECT_EQ(got.Status, 0);
        EXPECT_EQ(got.Stderr, "");
        EXPECT_EQ(got.Stdout.find("warnings"), std::string::npos);
    }

    // A document that fails anyway keeps its warnings, before its error.
    got = RunCommand({"--lines"}, R"({"return":{"entities":[1]},"modifiers":[{},{}]})");
    EXPECT_EQ(got.Status, 1);
    EXPECT_TRUE(got.Stderr.starts_with("query2aql: <stdin>: line 1: warning: modifiers: only the first modifier is used; "
                                    "the 1 after it is ignored\nquery2aql: <stdin>: line 1: non-existing entity")) << got.Stderr;
    EXPECT_TRUE(got.Stdout.ends_with(
        R"(,"warnings":["modifiers: only the first modifier is used; the 1 after it is ignored"]})" "\n")) << got.Stdout;
}

// Unknown keys come from the reader, with the closest known key.
TEST(Warnings, UnknownKeysWithTheirSuggestion) {
    Outcome got = RunCommand({"--lines"}, "{\"entites\":[]}\n");
    EXPECT_EQ(got.Status, 0);
    EXPECT_EQ(got.Stderr, "query2aql: <stdin>: line 1: warning: entites: unknown key, skipped (did you mean entities?)\n");
    EXPECT_EQ(got.Stdout, R"({"query":)" + emptyQuery +
                           R"x(,"warnings":["entites: unknown key, skipped (did you mean entities?)"]})x" "\n");
    got = RunCommand({}, R"({"return":{"entities":[0]},"entities":[{"type":"a","constrains":[]}],"xyz":1})");
    EXPECT_EQ(got.Status, 0);
    EXPECT_EQ(got.Stderr,
              "query2aql: <stdin>: warning: entities[0].constrains: unknown key, skipped (did you mean constraints?)\n"
              "query2aql: <stdin>: warning: xyz: unknown key, skipped\n");
}

// Control characters in the keys and texts a warning quotes stay escaped on
// standard error, so each warning is one line there, and the line's JSON
// holds the same texts; under --strict the prefix loses "warning" alone.
TEST(Warnings, QuotedControlCharactersStayOnOneLine) {
    const std::string document =
        "{\"a\\nb\":1,\"return\":{\"entities\":[0]},\"entities\":[{\"type\":\"t\",\"constraints\":"
        "[{\"attribute\":\"x\",\"value\":\"1\",\"dataType\":\"in\\u007ft\\t\"}]}]}\n";
    const std::string first = R"(["a\u000ab"]: unknown key, skipped)";
    const std::string second = R"(entities[0].constraints[0].dataType: unknown data type "in\u007ft\t" (known: string or )"
                               R"(text, int or number); compared with == or != only, the value unquoted when it is a )"
                               R"(number, true or false)";
    Outcome got = RunCommand({"--lines"}, document);
    EXPECT_EQ(got.Status, 0);
    EXPECT_EQ(got.Stderr, "query2aql: <stdin>: line 1: warning: " + first + "\nquery2aql: <stdin>: line 1: warning: " +
                              second + "\n");
    std::string json;
    for (const char c : first + "\n" + second) {
        if (c == '\\' || c == '"') json.push_back('\\');
        json.push_back(c == '\n' ? '\n' : c);
    }
    const std::size_t split = json.find('\n');
    EXPECT_TRUE(got.Stdout.ends_with(R"(,"warnings":[")" + json.substr(0, split) + R"(",")" + json.substr(split + 1) +
                                     "\"]}\n"))
        << got.Stdout;
    got = RunCommand({"--lines", "--strict"}, document);
    EXPECT_EQ(got.Status, 1);
    EXPECT_EQ(got.Stderr, "query2aql: <stdin>: line 1: " + first + "\nquery2aql: <stdin>: line 1: " + second + "\n");
}

// --lines reads its FILEs in turn: lines counted within each, messages
// and result lines naming it, one that cannot be read reported where it
// stands.
TEST(Files, SeveralInLinesMode) {
    const std::string first = support::TempFile("first.jsonl", "{}\n{\"limit\":\"x\"}\n");
    const std::string second = support::TempFile("second.jsonl", "\n{}");
    const std::string missing = first + ".missing";
    const auto from = [](const std::string& name) { return R"(,"file":")" + name + "\"}\n"; };
    const std::string converted = R"({"query":)" + emptyQuery;
    const Outcome got = RunCommand({"-l", first, missing, second, "-"}, "{}\n");
    EXPECT_EQ(got.Status, 1);
    EXPECT_EQ(got.Stdout, converted + from(first) + R"({"error":"limit: want integer, got string","line":2)" +
                              from(first) + R"({"error":"empty document","line":1)" + from(second) + converted +
                              from(second) + converted + from("<stdin>"));
    EXPECT_EQ(got.Stderr, "query2aql: " + first + ": line 2: limit: want integer, got string\n" + "query2aql: " + missing +
                           ": No such file or directory\n" + "query2aql: " + second + ": line 1: empty document\n");
}

}  // namespace
