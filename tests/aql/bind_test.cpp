// Bind mode: every value and collection name a parameter, each value bound to
// what its inline form stands for, and the collection names that inline mode
// refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "fuzz/bindCheck.h"
#include "query2aql/aql/detail/bindParameters.h"
#include "query2aql/aql/queryConverter.h"
#include "query2aql/errors/error.h"

using namespace query2aql;

namespace query2aql::aql {
namespace {

using testing::Constraint;
using testing::Entity;
using testing::Record;
using testing::Relation;

const Service service = NewService([](std::string_view) {});

// The inline text and the bound query of a record, held to each other.
struct BothModes {
    std::string text;
    BoundQuery bound;
};

BothModes Convert(const entity::IncomingQueryJSON& record) {
    entity::IncomingQueryJSON inlineRecord = record;
    entity::IncomingQueryJSON bindRecord = record;
    const auto text = service.ConvertQuery(inlineRecord);
    const auto bound = service.ConvertQueryBind(bindRecord);
    EXPECT_TRUE(text.has_value()) << text.error().Message();
    EXPECT_TRUE(bound.has_value()) << bound.error().Message();
    if (!text || !bound) return {};
    EXPECT_EQ(fuzzkit::CheckBoundQuery(bound->Query, bound->BindVars, *text), std::nullopt)
        << bound->Query << "\n" << bound->BindVars;
    return {*text, *bound};
}

// One entity with one constraint on attribute a: its FILTER line, inline and
// bound, and the variables.
TEST(BindMode, EachValueBoundToWhatItsInlineFormStandsFor) {
    struct Row {
        std::string_view label;
        std::string value;
        std::string_view dataType;
        std::string_view matchType;
        std::string_view inlineComparison;
        std::string_view boundJSON;  // value0's member
    };
    const Row rows[] = {
        {"text", "HI", "string", "exact", R"(x.a == "HI")", R"("HI")"},
        {"quotes and backslashes", R"(say "hi" \o/)", "string", "exact", R"(x.a == "say \"hi\" \\o/")",
         R"("say \"hi\" \\o/")"},
        {"line feed and tab", "a\nb\tc", "string", "NEQ", "x.a != \"a\nb\tc\"", R"("a\nb\tc")"},
        {"NUL and other controls", std::string("a\0b\x01\x1f\x7f", 6), "text", "exact",
         std::string_view("x.a == \"a\0b\x01\x1f\x7f\"", 15), "\"a\\u0000b\\u0001\\u001f\x7f\""},
        {"non-ASCII", "caf\xC3\xA9 \xF0\x9F\x98\x80", "string", "exact", "x.a == \"caf\xC3\xA9 \xF0\x9F\x98\x80\"",
         "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"pattern: wildcards and a doubled backslash", R"(50%_\)", "string", "contains",
         R"(x.a LIKE "%50%_\\\\%")", R"("%50%_\\\\%")"},
        {"a number literal", "15", "int", "GT", "x.a > 15", "15"},
        {"minus zero", "-0", "int", "EQ", "x.a == -0", "-0"},
        {"a fraction", "-10.25", "number", "LT", "x.a < -10.25", "-10.25"},
        {"twenty digits, kept as written", "12345678901234567890", "int", "EQ", "x.a == 12345678901234567890",
         "12345678901234567890"},
        {"an exponent is no literal here", "1e5", "int", "EQ", R"(x.a == "1e5")", R"("1e5")"},
        {"leading zeros", "007", "int", "EQ", R"(x.a == "007")", R"("007")"},
        {"true", "true", "bool", "EQ", "x.a == true", "true"},
        {"false", "false", "int", "NEQ", "x.a != false", "false"},
        {"TRUE is a text", "TRUE", "bool", "EQ", R"(x.a == "TRUE")", R"("TRUE")"},
        {"a number as a text", "15", "string", "exact", R"(x.a == "15")", R"("15")"},
    };
    for (const Row& row : rows) {
        const auto record = Record({Entity("airports", {Constraint("a", row.value, std::string(row.dataType),
                                                                   std::string(row.matchType))})},
                                   {}, {0});
        const BothModes modes = Convert(record);
        EXPECT_NE(modes.text.find("\tFILTER " + std::string(row.inlineComparison) + " \n"), std::string::npos)
            << row.label << ": " << modes.text;
        // The comparison up to its value, then the parameter.
        const std::string_view head = row.inlineComparison.substr(0, row.inlineComparison.find(' ', 4) + 1);
        EXPECT_NE(modes.bound.Query.find("\tFILTER " + std::string(head) + "@value0 \n"), std::string::npos)
            << row.label << ": " << modes.bound.Query;
        EXPECT_EQ(modes.bound.BindVars,
                  R"({"@collection0":"airports","value0":)" + std::string(row.boundJSON) + "}")
            << row.label;
    }
}

// Collections one per distinct name in the order the text uses them, the
// WITH line first; values each their own, in the order the text reads them;
// function names, attributes, depths, limits and indices inline.
TEST(BindMode, ParametersInTheOrderOfTheText) {
    auto record = Record({Entity("kamerleden", {Constraint("naam", "Jan", "string", "exact")}),
                          Entity("partijen", {Constraint("zetels", "6", "int", "GT")}),
                          Entity("kamerleden", {Constraint("naam", "Jan", "string", "exact")})},
                         {Relation("lid_van", 0, 1, 1, 2, {Constraint("sinds", "2020", "int", "GET")}),
                          Relation("lid_van", 2, -1)},
                         {0, 1, 2}, {0, 1});
    const BothModes modes = Convert(record);
    EXPECT_TRUE(modes.bound.Query.starts_with("WITH @@collection0\nLET n0 = (\n\tFOR x IN @@collection1 \n"))
        << modes.bound.Query;
    EXPECT_NE(modes.bound.Query.find("FOR v, e, p IN 1..2 OUTBOUND x @@collection2 \n"), std::string::npos);
    EXPECT_NE(modes.bound.Query.find("\tLIMIT 5000 \n"), std::string::npos);
    EXPECT_EQ(modes.bound.BindVars,
              R"({"@collection0":"partijen","@collection1":"kamerleden","value0":"Jan","@collection2":"lid_van",)"
              R"("value1":6,"value2":2020,"value3":"Jan"})");

    record.Modifiers = {testing::Modifier("my sum", "entity", 0, 0)};
    record.Return.Relations.clear();
    const BothModes aggregate = Convert(record);
    EXPECT_TRUE(aggregate.bound.Query.ends_with("RETURN `my sum` (n0[*].naam)")) << aggregate.bound.Query;
}

// In a chain, each node block copies the vertex line that the traversal
// before it wrote for its entity: the copy's value is a parameter of its own,
// the next in the text, bound to the same JSON value, past the numbers of
// one digit too.
TEST(BindMode, ACopiedVertexLineTakesAParameterOfItsOwn) {
    std::vector<entity::QueryEntityStruct> entities;
    std::vector<entity::QueryRelationStruct> relations;
    std::vector<std::int64_t> returned;
    constexpr int links = 8;
    for (int i = 0; i < links; ++i) {
        const std::string name = "say \"" + std::to_string(i) + "\\";
        entities.push_back(Entity("c" + std::to_string(i), {Constraint("name", name, "string", "exact")}));
        relations.push_back(
            Relation("e", i, (i + 1) % links, 1, 1, {Constraint("day", std::to_string(i), "int", "EQ")}));
        returned.push_back(i);
    }
    const BothModes modes = Convert(Record(entities, relations, returned, returned));
    // Entity 1's line: written for v as value1 in r0, copied for x as value3 in n1.
    EXPECT_NE(modes.bound.Query.find("\tFILTER v.name == @value1 \n"), std::string::npos) << modes.bound.Query;
    EXPECT_NE(modes.bound.Query.find("LET n1 = (\n\tFOR x IN @@collection2 \n\tFILTER x.name == @value3 \n"),
              std::string::npos)
        << modes.bound.Query;
    EXPECT_NE(modes.bound.BindVars.find(R"("value1":"say \"1\\","value2":0,"@collection2":"c1","value3":"say \"1\\")"),
              std::string::npos)
        << modes.bound.BindVars;
    EXPECT_NE(modes.bound.Query.find("FILTER x.name == @value12 \n"), std::string::npos) << modes.bound.Query;
}

// FOR x IN n0 after LET n0 iterates the variable: inline mode refuses it,
// bind mode names the collection as a parameter.
TEST(BindMode, CollectionsNamedLikeAVariableOfTheText) {
    struct Row {
        std::string_view label;
        entity::IncomingQueryJSON record;
        std::string_view clash;  // the place of the refusal; empty: converts inline
    };
    const Row rows[] = {
        {"a lone entity named like an earlier block", Record({Entity("airports"), Entity("n0")}, {}, {0, 1}),
         "entities[1].type"},
        {"a start named like an earlier traversal",
         Record({Entity("airports"), Entity("r0")}, {Relation("flights", 0, -1), Relation("flights", 1, -1)}, {}),
         "entities[1].type"},
        {"a lone entity named like any traversal",
         Record({Entity("airports"), Entity("r2")}, {Relation("f", 0, -1), Relation("f", -1, -1), Relation("f", 0, -1)},
                {1}),
         "entities[1].type"},
        {"named like its own block", Record({Entity("n0")}, {}, {0}), ""},
        {"named like a later block", Record({Entity("n1"), Entity("airports")}, {}, {0, 1}), ""},
        {"named like a traversal without a block",
         Record({Entity("airports"), Entity("r0")}, {Relation("f", -1, -1), Relation("f", 1, -1)}, {}), ""},
        {"no variable's spelling", Record({Entity("a"), Entity("n00"), Entity("N0"), Entity("n0x")}, {}, {0, 1, 2, 3}),
         ""},
        {"an end, named only in the WITH line", Record({Entity("airports"), Entity("r0")}, {Relation("f", 0, 1)}, {0, 1}),
         ""},
    };
    for (const Row& row : rows) {
        entity::IncomingQueryJSON inlineRecord = row.record;
        const auto text = service.ConvertQuery(inlineRecord);
        entity::IncomingQueryJSON bindRecord = row.record;
        const auto bound = service.ConvertQueryBind(bindRecord);
        ASSERT_TRUE(bound.has_value()) << row.label << ": " << bound.error().Message();
        if (row.clash.empty()) {
            ASSERT_TRUE(text.has_value()) << row.label << ": " << text.error().Message();
            EXPECT_EQ(fuzzkit::CheckBoundQuery(bound->Query, bound->BindVars, *text), std::nullopt) << row.label;
            continue;
        }
        ASSERT_FALSE(text.has_value()) << row.label << ": " << *text;
        EXPECT_EQ(text.error().Message(), "collection name clashes with a query variable") << row.label;
        EXPECT_EQ(text.error().Kind(), errors::Kind::CollectionClash) << row.label;
        EXPECT_EQ(text.error().Place().Path, row.clash) << row.label;
        EXPECT_EQ(fuzzkit::CheckBoundQuery(bound->Query, bound->BindVars, std::nullopt), std::nullopt) << row.label;
    }
}

// One parameter per distinct collection name however many there are: the
// names' table holds more than the few an ordinary record has, and tells
// apart names that share their length and their ends.
TEST(BindMode, EachCollectionNameOnce) {
    const auto chain = [](const std::vector<std::string>& names, const std::string& edges) {
        std::vector<entity::QueryEntityStruct> entities;
        std::vector<entity::QueryRelationStruct> relations;
        std::vector<std::int64_t> returned;
        for (std::size_t i = 0; i < names.size(); ++i) {
            entities.push_back(Entity(names[i], {Constraint("a", std::to_string(i), "int", "EQ")}));
            const auto index = static_cast<std::int64_t>(i);
            if (i + 1 < names.size()) relations.push_back(Relation(edges, index, index + 1));
            returned.push_back(index);
        }
        return Record(std::move(entities), std::move(relations), returned);
    };
    const auto numbered = [](std::string_view prefix, std::string_view suffix, std::size_t count) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) names.push_back(std::string(prefix) + std::to_string(i) + std::string(suffix));
        return names;
    };
    std::vector<std::string> lengths;  // every length up to 40, each a prefix of the next
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(std::string(n, 'a'));
    std::vector<std::string> repeated = numbered("airports", "", 20);
    const std::vector<std::string> again = repeated;
    repeated.insert(repeated.end(), again.begin(), again.end());

    struct Row {
        std::string_view label;
        std::vector<std::string> names;
        std::size_t distinct;  // with the edge collection
    };
    const Row rows[] = {
        {"more names than an ordinary record", numbered("airports", "", 100), 101},
        {"the same ends, a different middle", numbered(std::string(20, 'p'), std::string(20, 's'), 40), 41},
        {"every length", lengths, 42},
        {"each name used twice", repeated, 21},
    };
    for (const Row& row : rows) {
        const BothModes modes = Convert(chain(row.names, "flights"));
        EXPECT_EQ(testing::Count(modes.bound.BindVars, "\"@collection"), row.distinct) << row.label;
    }
}

// The parameters' numbers carry from one digit to the next as decimal
// numbers do, at every length, the first number of more digits included.
TEST(BindMode, ParameterNumbersCountInDecimal) {
    detail::Counter counter;
    for (std::size_t n = 0; n <= 100'000; ++n) {
        ASSERT_EQ(counter.text(), std::to_string(n));
        counter.next();
    }
}

// A refused record is refused alike in both modes, and left as it was.
TEST(BindMode, RefusesWhatInlineModeRefusesForItsIndices) {
    auto record = Record({testing::Airports("state", "HI")}, {}, {0, 4});
    record.Modifiers = {testing::Modifier("COUNT", "entity", 0, -1)};
    entity::IncomingQueryJSON bindRecord = record;
    const auto bound = service.ConvertQueryBind(bindRecord);
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error().Kind(), errors::Kind::EntityInReturn);
    EXPECT_EQ(bindRecord.Limit, record.Limit);
}

}  // namespace
}  // namespace query2aql::aql
