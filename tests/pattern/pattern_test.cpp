// The pattern of a record: its nodes, edges and aggregate for records built
// by hand and for the built-in documents, checked against the text the
// converter writes for them, and its JSON form.
#include "query2aql/pattern/pattern.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/json/unmarshal.h"
#include "tests/aql/fixtures.h"
#include "tests/support/references.h"

namespace query2aql::pattern {
namespace {

using aql::testing::Airports;
using aql::testing::Constraint;
using aql::testing::Day15;
using aql::testing::Entity;
using aql::testing::Modifier;
using aql::testing::Record;
using aql::testing::Relation;

// Gives " [a, b]" for two constraints and an empty text for none. The first constraint adds the
// opening bracket, so text is no longer empty from then on, which is what picks the comma.
std::string constraintsOf(const std::vector<std::string>& constraints) {
    std::string text;
    for (const std::string& constraint : constraints) text += (text.empty() ? " [" : ", ") + constraint;
    return text.empty() ? text : text + "]";
}

// One line for the whole pattern, each node and edge with the flags it has:
// "n0 airports [state == "HI"] returned block | r0 flights 0->- outbound 1..1 | COUNT n0 .state"
std::string Described(const Pattern& pattern) {
    std::string text;
    // Writes the separator before a part unless it is the first, so a pattern without parts gives
    // an empty text.
    const auto next = [&] { text += text.empty() ? "" : " | "; };
    // An absent end shows as -, so -->0 is a relation without a start and -->- one without either
    // end.
    const auto end = [](const std::optional<std::size_t>& index) { return index ? std::to_string(*index) : "-"; };
    for (const Node& node : pattern.Nodes) {
        next();
        text += "n" + std::to_string(node.Index) + " " + node.Collection + constraintsOf(node.Constraints) +
                (node.Returned ? " returned" : "") + (node.Block ? " block" : "") + (node.LeftOut ? " leftOut" : "");
    }
    for (const Edge& edge : pattern.Edges) {
        next();
        const std::string direction =
            !edge.Direction ? "none" : *edge.Direction == Direction::Outbound ? "outbound" : "inbound";
        text += "r" + std::to_string(edge.Index) + " " + edge.Collection + " " + end(edge.From) + "->" + end(edge.To) +
                " " + direction + " " + std::to_string(edge.MinDepth) + ".." + std::to_string(edge.MaxDepth) +
                constraintsOf(edge.Constraints) + (edge.Returned ? " returned" : "") + (edge.NoEnds ? " noEnds" : "");
    }
    if (const auto& aggregate = pattern.Aggregate) {
        // Indexed by the number of the part, so the names must stand in the order of the
        // enumeration's values. A new value needs a name here, or the read goes past the array.
        constexpr std::string_view parts[] = {"first", "last", "edges"};
        next();
        // Over paths the relation is written as a fixed r0 and Index is not shown, so a wrong
        // Index would go unnoticed in this form; over documents Index names the node.
        text += aggregate->Function +
                (aggregate->OverPaths ? " paths of r0 " + std::string(parts[static_cast<int>(aggregate->Part)])
                                      : " n" + std::to_string(aggregate->Index)) +
                (aggregate->Attribute ? " ." + *aggregate->Attribute : "");
    }
    return text;
}

// Puts a refusal in the same text form as a pattern, so a table can expect either in one column.
std::string DescribedPattern(const entity::IncomingQueryJSON& record) {
    const std::expected<Pattern, errors::Error> pattern = MakePattern(record);
    if (!pattern) return "error: " + pattern.error().Message();
    return Described(*pattern);
}

struct Row {
    std::string_view label;
    entity::IncomingQueryJSON record;
    std::string_view pattern;
};

// The rows show when an entity gets a block: when it starts a traversal, when it is the end of one
// without a start, or when it is returned and no relation names it. The end of a traversal that
// has a start gets none, even if it is returned, as n1 in "n0 a block | n1 b returned".
TEST(Pattern, OfRecords) {
    // In the aggregate rows the last argument of Modifier picks a constraint: 0 gives .state and
    // -1 no attribute. With both entities and relations returned, the aggregate runs over relation
    // 0's paths: entity 1, the end of 0->1, gives last, and a selected relation gives edges.
    // Otherwise it runs over the node, which needs a block; entity 1 as a mere end has none and is
    // refused.
    const Row rows[] = {
        {"empty record", {}, ""},
        {"an unreturned entity that no relation names is left out",
         Record({Airports("state", "HI"), Entity("cities")}, {}, {0}),
         R"(n0 airports [state == "HI"] returned block | n1 cities leftOut)"},
        {"an outbound end is read by the traversal, without a block of its own",
         Record({Entity("a"), Entity("b", {Constraint("n", "3", "int", "GT")})}, {Relation("e", 0, 1, 1, 3)}, {}),
         "n0 a block | n1 b [n > 3] | r0 e 0->1 outbound 1..3"},
        {"inbound from the end when there is no start, a start below -1 included",
         Record({Entity("a"), Entity("b")}, {Relation("e", -1, 0), Relation("e", -4, 1, 2, 2, {Day15()})}, {}, {1}),
         "n0 a block | n1 b block | r0 e -->0 inbound 1..1 | r1 e -->1 inbound 2..2 [Day == 15] returned"},
        {"relations without ends have no direction and keep their numbers",
         Record({Entity("a")}, {Relation("e", -1, -1), Relation("f", 0, -1), Relation("g", -3, -2)}, {0}, {0}),
         "n0 a returned block | r0 e -->- none 1..1 returned noEnds | r1 f 0->- outbound 1..1 | "
         "r2 g -->- none 1..1 noEnds"},
        {"a returned entity that only ends a relation has no block",
         Record({Entity("a"), Entity("b")}, {Relation("e", 0, 1)}, {1}),
         "n0 a block | n1 b returned | r0 e 0->1 outbound 1..1"},
        {"each comparison in the query's form",
         Record({Entity("a", {Constraint("name", "a", "string", "contains"), Constraint("name", "b\"", "string", "excludes"),
                              Constraint("k", "7", "int", "LET"), Constraint("my key", "x", "string", "NEQ"),
                              Constraint("on", "true", "bool", "EQ"), Constraint("on", "yes", "bool", "EQ")})},
                {}, {0}),
         R"(n0 a [name LIKE "%a%", name NOT LIKE "%b\"%", k <= 7, `my key` != "x", on == true, on == "yes"] returned block)"},
        {"aggregate over an entity's documents, an attribute of its constraints",
         Record({Airports("state", "HI")}, {}, {0}, {}, {Modifier("AVG", "entity", 0, 0)}),
         R"(n0 airports [state == "HI"] returned block | AVG n0 .state)"},
        {"aggregate over an entity's documents, counted whole",
         Record({Airports("state", "HI")}, {}, {0}, {}, {Modifier("COUNT", "entity", 0, -1)}),
         R"(n0 airports [state == "HI"] returned block | COUNT n0)"},
        {"aggregate over the paths: the vertex each path ends in",
         Record({Entity("a"), Entity("b", {Constraint("w", "1", "int", "EQ")})}, {Relation("e", 0, 1)}, {0}, {0},
                {Modifier("SUM", "entity", 1, 0)}),
         "n0 a returned block | n1 b [w == 1] | r0 e 0->1 outbound 1..1 returned | SUM paths of r0 last .w"},
        {"aggregate over the paths' edges, an attribute of the relation's; an entity no relation names is left out",
         Record({Entity("a"), Entity("b")}, {Relation("e", -1, 1, 1, 2, {Day15()})}, {1}, {0},
                {Modifier("COUNT", "relation", 0, 0)}),
         "n0 a leftOut | n1 b returned block | r0 e -->1 inbound 1..2 [Day == 15] returned | COUNT paths of r0 edges .Day"},
        {"refused as the converter refuses", Record({Entity("a")}, {Relation("e", 0, 2)}, {0}),
         "error: non-exisiting entity referenced in relation"},
        {"an aggregate over an entity without a block is refused",
         Record({Entity("a"), Entity("b")}, {Relation("e", 0, 1)}, {0}, {}, {Modifier("COUNT", "entity", 1, -1)}),
         "error: non-existing entity referenced in modifier"},
    };
    for (const Row& row : rows) EXPECT_EQ(DescribedPattern(row.record), row.pattern) << row.label;
}

TEST(Pattern, FirstVertexOfPaths) {
    // Entity 0 starts relation 0, so the aggregate reads the first vertex; selecting entity 1 in
    // the same record would give last. The attribute index -1 leaves the attribute out.
    const auto record = Record({Entity("a"), Entity("b")}, {Relation("e", 0, 1)}, {0}, {0},
                               {Modifier("MAX", "entity", 0, -1)});
    EXPECT_EQ(DescribedPattern(record), "n0 a returned block | n1 b | r0 e 0->1 outbound 1..1 returned | MAX paths of r0 first");
}

// Each built-in document's pattern.
TEST(Pattern, OfBuiltInDocuments) {
    // The names must be those of the built-in documents, since the loops below look them up in
    // both directions. Three of the documents are refused, and the refusal's message is their
    // expected text.
    const struct {
        std::string_view name, pattern;
    } rows[] = {
        {"TestEmptyQueryConversion", ""},
        {"TestMultipleEntityTypes",
         R"(n0 kamerleden [partij == "GL"] returned block | n1 partijen [zetels > 6] returned | )"
         "r0 lid_van 0->1 outbound 1..1 returned"},
        {"TestEntityOneAttributeQuery", R"(n0 airports [state == "HI"] returned block)"},
        {"TestRelationWithConstraint",
         R"(n0 airports [state == "HI"] returned block | r0 flights 0->- outbound 1..1 [Day == 15] returned)"},
        {"TestModifierCountEntity", R"(n0 airports [state == "HI"] returned block | COUNT n0)"},
        {"TestModifierCountEntityAttribute", R"(n0 airports [state == "HI"] returned block | SUM n0 .state)"},
        {"TestModifierCountRelation",
         R"(n0 airports [state == "HI"] returned block | r0 flights 0->- outbound 1..1 [Day == 15] returned | )"
         "COUNT paths of r0 edges"},
        {"TestModifierCountEntitySwap",
         "n0 partijen returned | n1 kamerleden returned block | r0 lid_van 1->0 outbound 1..1 returned | "
         "COUNT paths of r0 first"},
        {"TestModifierCountRelationAttribute",
         R"(n0 airports [state == "HI"] returned block | r0 flights 0->- outbound 1..1 [Day == 15] returned | )"
         "AVG paths of r0 edges .Day"},
        {"TestRelationWithInOutConstraint",
         R"(n0 airports [city == "San Francisco"] returned | n1 airports [state == "HI"] returned block | )"
         "r0 flights 1->0 outbound 1..3 [Day == 15] returned"},
        {"TestTwoRelations",
         R"(n0 airports [city == "New York"] returned block | n1 airports [city == "San Francisco"] returned | )"
         R"(n2 airports [state == "HI"] returned block | r0 flights 2->1 outbound 1..3 [Day == 15] returned | )"
         "r1 flights 0->- outbound 1..1 returned"},
        {"TestRelationWithOnlyToNode",
         R"(n0 airports [city == "San Francisco"] returned block | r0 flights -->0 inbound 1..1 returned)"},
        {"TestNoRelationsField", R"(n0 airports [city == "San Francisco"] returned block)"},
        {"TestDoubleWITH",
         "n0 kamerleden returned block | n1 partijen returned | n2 kamerleden returned block | n3 commissies returned | "
         "r0 lid_van 0->1 outbound 1..1 returned | r1 onderdeel_van 2->3 outbound 1..1 returned"},
        {"TestTooManyReturnEntities", "error: non-existing entity referenced in return"},
        {"TestTooManyReturnRelations", "error: non-existing relation referenced in return"},
        {"TestNegativeReturnEntities", "error: non-existing entity referenced in return"},
        {"TestEntityFromLowerThanNegativeOneInRelation",
         R"(n0 airports [city == "San Francisco"] returned block | r0 flights -->0 inbound 1..1 returned)"},
    };
    for (const auto& row : rows) {
        entity::IncomingQueryJSON record;
        (void)json::Unmarshal(support::ReferenceNamed(row.name).Document, record);
        EXPECT_EQ(DescribedPattern(record), row.pattern) << row.name;
    }
    for (const support::Reference& reference : support::References()) {
        // The other direction: a built-in document without a row fails here, so adding one to the
        // references calls for a row above.
        EXPECT_TRUE(std::ranges::any_of(rows, [&](const auto& row) { return row.name == reference.Name; }))
            << reference.Name << " has no row";
    }
}

// For every built-in document, the pattern agrees with the text the
// converter writes: the same refusal, a block for each node with one and
// none for the others, each traversal's way, and the aggregate's function.
TEST(Pattern, AgreesWithTheText) {
    // Pattern and text come from the same record by two separate calls, so a rule changed on one
    // side alone shows here.
    for (const support::Reference& reference : support::References()) {
        entity::IncomingQueryJSON record;
        (void)json::Unmarshal(reference.Document, record);
        const std::expected<Pattern, errors::Error> pattern = MakePattern(record);
        const std::expected<std::string, errors::Error> text = aql::NewService().ConvertQuery(record);
        // ASSERT, because the rest depends on it: from here on both hold a value or both hold an
        // error.
        ASSERT_EQ(pattern.has_value(), text.has_value()) << reference.Name;
        if (!text) {
            EXPECT_EQ(pattern.error(), text.error()) << reference.Name;
            continue;
        }
        for (const Node& node : pattern->Nodes) {
            // The " = (" after the number keeps n1 from matching n10.
            const std::string let = "LET n" + std::to_string(node.Index) + " = (";
            // Comparing the two truths checks both ways: a node with a block must have its LET,
            // and one without must not.
            EXPECT_EQ(text->find(let) != std::string::npos, node.Block) << reference.Name << " n" << node.Index;
        }
        for (const Edge& edge : pattern->Edges) {
            const std::string let = "LET r" + std::to_string(edge.Index) + " = (";
            const std::size_t at = text->find(let);
            EXPECT_EQ(at == std::string::npos, edge.NoEnds) << reference.Name << " r" << edge.Index;
            // An edge without ends has no block to look into, and substr would throw for a
            // position of npos.
            if (at == std::string::npos) continue;
            // Cut at the first closing bracket, so the way is looked for in this relation's block
            // and is not found by chance in a later one.
            const std::string_view block = std::string_view(*text).substr(at, text->find(')', at) - at);
            // Reading Direction relies on the edge having a block and so at least one end: a start
            // gives outbound, an end alone inbound. The blanks make the match a whole word.
            const std::string_view way = *edge.Direction == Direction::Outbound ? " OUTBOUND " : " INBOUND ";
            EXPECT_NE(block.find(way), std::string::npos) << reference.Name << " r" << edge.Index;
        }
        if (pattern->Aggregate) {
            // The pattern keeps the modifier's name, but the query writes COUNT as LENGTH, AQL's
            // function for the size of a list. Other functions, such as SUM and AVG, are looked
            // for under their own names.
            const std::string function = pattern->Aggregate->Function == "COUNT" ? "LENGTH" : pattern->Aggregate->Function;
            EXPECT_NE(text->find("RETURN " + function + " ("), std::string::npos) << reference.Name;
        }
    }
}

// The JSON form whole, for a record with every kind of value.
TEST(PatternJson, Shape) {
    // Chosen so that the fields take their different forms. Entity 0 ends relation 0 and is
    // returned, hence no block; entity 1 starts it, hence a block and, being selected by the
    // modifier, firstVertex. Relation 1 has no ends, so both are written as -1 and its direction
    // as null. The attribute index -1 gives a null attribute.
    const auto record = Record({Airports("state", "HI"), Entity("flights\"\\\n\xc3\xa9")},
                               {Relation("flights", 1, 0, 1, 3, {Day15()}), Relation("x", -1, -1)}, {0}, {0},
                               {Modifier("COUNT", "entity", 1, -1)});
    const std::expected<Pattern, errors::Error> pattern = MakePattern(record);
    ASSERT_TRUE(pattern) << pattern.error().Message();
    const std::string json = ToJson(*pattern);
    // This fixes the order of the keys and the spacing too. Within the raw literals \n is a
    // backslash and an n, the escape expected in the JSON. The two bytes of the accented letter
    // stand in an ordinary literal between them, since a raw one would not read \x, and they are
    // expected unescaped.
    EXPECT_EQ(json,
              R"({"nodes":[{"index":0,"collection":"airports","constraints":["state == \"HI\""],"returned":true,"block":false,"leftOut":false},)"
              R"({"index":1,"collection":"flights\"\\\n)" "\xc3\xa9" R"(","constraints":[],"returned":false,"block":true,"leftOut":false}],)"
              R"("edges":[{"index":0,"collection":"flights","from":1,"to":0,"direction":"outbound","depth":{"min":1,"max":3},"constraints":["Day == 15"],"returned":true,"noEnds":false},)"
              R"({"index":1,"collection":"x","from":-1,"to":-1,"direction":null,"depth":{"min":1,"max":1},"constraints":[],"returned":false,"noEnds":true}],)"
              R"("aggregate":{"function":"COUNT","element":"relation","index":0,"part":"firstVertex","attribute":null}})");
}

// Every pattern's JSON parses, and holds back what it was made from, for
// text that needs escapes: quotes, backslashes, control characters.
TEST(PatternJson, ParsesWithEveryString) {
    // The literal is split after \x1f because a hex escape takes as many hex digits as follow:
    // with the f joined on it would read \x1ff.
    const std::string awkward = "a\"b\\c\nd\te\x01\x1f" "f\xe2\x82\xac";
    // The same text serves as collection, attribute, value and function, so the different places
    // that write a string are tried. As the modifier's type it also shows that MakePattern passes
    // on a type it does not know.
    const auto record = Record({Entity(awkward, {Constraint(awkward, awkward, "string", "contains")})},
                               {Relation(awkward, 0, -1)}, {0}, {}, {Modifier(awkward, "entity", 0, 0)});
    const std::expected<Pattern, errors::Error> pattern = MakePattern(record);
    ASSERT_TRUE(pattern) << pattern.error().Message();
    // Must outlive root, which refers to memory the parser owns.
    simdjson::dom::parser parser;
    // simdjson may read some bytes past the end of its input, and padded_string supplies them.
    const simdjson::padded_string json(ToJson(*pattern));
    simdjson::dom::element root;
    ASSERT_EQ(parser.parse(json).get(root), simdjson::SUCCESS) << std::string_view(json);
    EXPECT_EQ(std::string_view(root["nodes"].at(0)["collection"]), awkward);
    // Not compared with awkward: a constraint is a comparison in the query's form, with the
    // query's own escapes, and JSON escapes those once more. Parsing must undo just that outer
    // layer.
    EXPECT_EQ(std::string_view(root["nodes"].at(0)["constraints"].at(0)), pattern->Nodes[0].Constraints[0]);
    EXPECT_EQ(std::string_view(root["edges"].at(0)["collection"]), awkward);
    EXPECT_EQ(std::string_view(root["aggregate"]["function"]), awkward);
    // The attribute is the bare name from constraint 0, without the backquotes that a constraint's
    // text puts around a name such as my key.
    EXPECT_EQ(std::string_view(root["aggregate"]["attribute"]), awkward);
}

}  // namespace
}  // namespace query2aql::pattern
