// The pattern's graph: its whole text for a small pattern, the escapes of
// awkward names, and, where Graphviz is installed, that dot reads every
// graph without a word and shows each name as it was written.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cmd/dot.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/pattern/pattern.h"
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
}
)");
    Pattern plain;
    plain.Aggregate = Aggregate{.Function = "COUNT", .Index = 2};
    EXPECT_EQ(dot(plain), "digraph query {\n    label=\"aggregate: COUNT of n2\";\n    labelloc=\"t\";\n"
                          "    node [shape=box];\n}\n");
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

}  // namespace
