// The pattern's graph: its whole text for a small pattern, the escapes of
// awkward names, and, where Graphviz is installed, that dot reads every
// graph without a word and shows each name as it was written; then
// `query2aql --dot` run as a process, on good documents and bad.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cmd/dot.h"
#include "command.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/pattern/pattern.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/references.h"

namespace {

using query2aql::pattern::Aggregate;
using query2aql::pattern::Direction;
using query2aql::pattern::Edge;
using query2aql::pattern::Node;
using query2aql::pattern::PathPart;
using query2aql::pattern::Pattern;

// dot, as CMake found it; empty when Graphviz is not installed.
constexpr std::string_view dotPath = QUERY2AQL_DOT;

std::string dot(const Pattern& pattern) {
    std::string out;
    cmd::AppendDot(pattern, out);
    return out;
}

// A returned start with a constraint, an end that only its traversal reads,
// an unreturned entity left out, a traversal from the start, one inbound with
// no start, a returned relation left out, and an aggregate over the paths.
Pattern Sample() {
    Pattern pattern;
    pattern.Nodes = {
        Node{.Index = 0, .Collection = "airports", .Constraints = {R"(state == "HI")"}, .Returned = true, .Block = true},
        Node{.Index = 1, .Collection = "airports"},
        Node{.Index = 2, .Collection = "cities", .LeftOut = true},
    };
    pattern.Edges = {
        Edge{.Index = 0, .Collection = "flights", .From = 0, .To = 1, .Direction = Direction::Outbound,
             .MinDepth = 1, .MaxDepth = 3, .Constraints = {"Day == 15"}, .Returned = true},
        Edge{.Index = 1, .Collection = "flights", .To = 0, .Direction = Direction::Inbound, .MinDepth = 1, .MaxDepth = 1},
        Edge{.Index = 2, .Collection = "roads", .MinDepth = 2, .MaxDepth = 2, .Returned = true, .NoEnds = true},
    };
    pattern.Aggregate = Aggregate{.Function = "SUM", .OverPaths = true, .Part = PathPart::LastVertex, .Attribute = "w"};
    return pattern;
}

TEST(Dot, WholeGraph) {
    EXPECT_EQ(dot(Sample()), R"(digraph query {
    label="aggregate: SUM over the paths of r0, the vertex each ends in, attribute w";
    labelloc="t";
    node [shape=box];
    n0 [label="n0: airports\nstate == \"HI\"", style="bold"];
    n1 [label="n1: airports"];
    n2 [label="n2: cities", style="dashed", color="grey50", fontcolor="grey50"];
    n0 -> n1 [label="r0: flights\n1..3\nDay == 15", style="bold"];
    r1from [shape=point, width=0.08];
    r1from -> n0 [label="r1: flights\n1..1"];
    r2from [shape=point, width=0.08, color="grey50"];
    r2to [shape=point, width=0.08, color="grey50"];
    r2from -> r2to [label="r2: roads\n2..2", style="bold,dashed", color="grey50", fontcolor="grey50"];
})");
    Pattern plain;
    plain.Aggregate = Aggregate{.Function = "COUNT", .Index = 2};
    EXPECT_EQ(dot(plain), "digraph query {\n    label=\"aggregate: COUNT of n2\";\n    labelloc=\"t\";\n"
                          "    node [shape=box];\n}");
}

// Each awkward name: what the graph's text holds, and what a picture shows.
struct Awkward {
    std::string_view name, written, shown;
};
constexpr Awkward awkwardNames[] = {
    {"say \"hi\"", R"(say \"hi\")", "say &quot;hi&quot;"},
    {R"(back\slash \N \l)", R"(back\\slash \\N \\l)", R"(back\slash \N \l)"},
    {"two\nlines\ttab\x1b", R"(two\\nlines\\ttab\\u001b)", R"(two\nlines\ttab\u001b)"},
    {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
    {"<b>{x|y}</b> &", "<b>{x|y}</b> &", "&lt;b&gt;{x|y}&lt;/b&gt; &amp;"},
};

Pattern OneNode(std::string_view collection) {
    Pattern pattern;
    pattern.Nodes = {Node{.Index = 0, .Collection = std::string(collection), .Returned = true, .Block = true}};
    return pattern;
}

TEST(Dot, EscapesEveryName) {
    for (const Awkward& awkward : awkwardNames) {
        const std::string graph = dot(OneNode(awkward.name));
        EXPECT_NE(graph.find("label=\"n0: " + std::string(awkward.written) + "\""), std::string::npos) << graph;
    }
}

support::Outcome RunDot(const std::string& graph, std::string_view format) {
    return support::Run({.Path = std::string(dotPath), .Args = {"-T" + std::string(format)}, .Stdin = graph});
}

TEST(Dot, PicturesShowEachNameAsWritten) {
    if (dotPath.empty()) GTEST_SKIP() << "Graphviz's dot is not installed";
    for (const Awkward& awkward : awkwardNames) {
        const support::Outcome svg = RunDot(dot(OneNode(awkward.name)), "svg");
        ASSERT_EQ(svg.Status, 0) << svg.Stderr;
        EXPECT_EQ(svg.Stderr, "");
        EXPECT_NE(svg.Stdout.find(">n0: " + std::string(awkward.shown) + "</text>"), std::string::npos)
            << awkward.written << "\n" << svg.Stdout;
    }
}

TEST(Dot, DotReadsEveryGraph) {
    if (dotPath.empty()) GTEST_SKIP() << "Graphviz's dot is not installed";
    const support::Outcome sample = RunDot(dot(Sample()), "canon");
    EXPECT_EQ(sample.Status, 0);
    EXPECT_EQ(sample.Stderr, "");
    for (const support::Reference& reference : support::References()) {
        query2aql::entity::IncomingQueryJSON record;
        (void)query2aql::json::Unmarshal(reference.Document, record);
        const auto pattern = query2aql::pattern::MakePattern(record);
        if (!pattern) continue;
        const support::Outcome read = RunDot(dot(*pattern), "canon");
        EXPECT_EQ(read.Status, 0) << reference.Name;
        EXPECT_EQ(read.Stderr, "") << reference.Name;
    }
}

// The graph the command should write for a document: the pattern of the
// record it reads.
std::string GraphOf(std::string_view document) {
    query2aql::entity::IncomingQueryJSON record;
    EXPECT_TRUE(query2aql::json::Unmarshal(document, record));
    const auto pattern = query2aql::pattern::MakePattern(record);
    EXPECT_TRUE(pattern);
    return pattern ? dot(*pattern) + "\n" : "";
}

TEST(DotCommand, WritesTheGraphOfEachExample) {
    for (const std::string_view example : {"airports.json", "flight.json", "count.json"}) {
        const std::string path = std::string(QUERY2AQL_SOURCE_DIR "/examples/") + std::string(example);
        const std::string document = support::ReadFile(path);
        const support::Outcome named = cmdtest::RunCommand({"--dot", path});
        const support::Outcome piped = cmdtest::RunCommand({"--dot"}, document);
        for (const support::Outcome& got : {named, piped}) {
            EXPECT_EQ(got.Status, 0) << example;
            EXPECT_EQ(got.Stderr, "") << example;
            EXPECT_EQ(got.Stdout, GraphOf(document)) << example;
        }
        if (!dotPath.empty()) {
            const support::Outcome drawn = RunDot(named.Stdout, "svg");
            EXPECT_EQ(drawn.Status, 0) << example;
            EXPECT_EQ(drawn.Stderr, "") << example;
        }
    }
}

// A bad document fails as it does without --dot, with the same lines on
// standard error; warnings are told as ever, and fail it under --strict.
TEST(DotCommand, FailsAndWarnsAsTheCommandDoes) {
    const struct {
        std::string_view label, document;
        std::vector<std::string> options;
        int status;
        std::string_view says;  // on standard error; empty: nothing
    } cases[] = {
        {"syntax error", "{\"return\": {\"entities\": [0]},\n \"entities\": [,]}", {}, 1, "line 2, column"},
        {"index that points nowhere", R"({"return":{"entities":[0,3]},"entities":[{"type":"a"}]})", {}, 1, "return.entities[1] is 3"},
        {"aggregate over an entity without a block",
         R"({"return":{"entities":[0]},"entities":[{"type":"a"},{"type":"b"}],)"
         R"("relations":[{"type":"e","entityFrom":0,"entityTo":1}],"modifiers":[{"type":"COUNT","selectedType":"entity","selectedTypeId":1,"attributeIndex":-1}]})",
         {}, 1, "modifiers[0].selectedTypeId is 1"},
        {"unknown key, a warning", R"({"return":{"entities":[0]},"entities":[{"type":"a","constraint":[]}]})", {}, 0, "warning: entities[0].constraint"},
        {"unknown key under --strict", R"({"return":{"entities":[0]},"entities":[{"type":"a","constraint":[]}]})",
         {"--strict"}, 1, "entities[0].constraint"},
        {"unknown key under --quiet", R"({"return":{"entities":[0]},"entities":[{"type":"a","constraint":[]}]})",
         {"--quiet"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> withDot = c.options;
        withDot.push_back("--dot");
        const support::Outcome graph = cmdtest::RunCommand(withDot, c.document);
        const support::Outcome text = cmdtest::RunCommand(c.options, c.document);
        EXPECT_EQ(graph.Status, c.status) << c.label;
        EXPECT_EQ(text.Status, c.status) << c.label;
        EXPECT_EQ(graph.Stderr, text.Stderr) << c.label;
        EXPECT_EQ(graph.Stderr.empty(), c.says.empty()) << c.label;
        EXPECT_NE(graph.Stderr.find(c.says), std::string::npos) << c.label << ": " << graph.Stderr;
        EXPECT_EQ(graph.Stdout, c.status == 0 ? GraphOf(c.document) : "") << c.label;
    }
}

// A collection named like a variable of the query stops its text, not its
// pattern, which names no variables.
TEST(DotCommand, DrawsADocumentWhoseTextIsRefusedForAClash) {
    const std::string_view clash = R"({"return":{"entities":[0,1]},"entities":[{"type":"airports"},{"type":"n0"}]})";
    EXPECT_EQ(cmdtest::RunCommand({}, clash).Status, 1);
    const support::Outcome got = cmdtest::RunCommand({"--dot"}, clash);
    EXPECT_EQ(got.Status, 0);
    EXPECT_EQ(got.Stderr, "");
    EXPECT_EQ(got.Stdout, GraphOf(clash));
}

}  // namespace
