// The fuzz targets trust their checker to see every broken text; these tests
// keep it honest. It must accept what the converter writes for the built-in
// documents and for a record full of names and values that need quoting,
// and it must catch each kind of fault it exists for, planted by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "aql/convertQuery_test.h"
#include "aql/queryConverter.h"
#include "entity/queryStruct.h"
#include "fuzz/conversionCheck.h"
#include "fuzz/queryTextCheck.h"
#include "json/unmarshal.h"

namespace {

TEST(TextCheck, AcceptsEveryBuiltInDocument) {
    for (const aql::CaseDocument& c : aql::CaseDocuments()) {
        entity::IncomingQueryJSON query;
        ASSERT_TRUE(json::Unmarshal(c.document, query)) << c.name;
        EXPECT_EQ(fuzzkit::CheckConversion(query), std::nullopt) << c.name;
    }
}

// Two entities and a relation between them, with names and values that take
// every written form: backticks, a path with a reserved word, a pattern, a
// quoted value that looks like a number, a bare number.
entity::IncomingQueryJSON richRecord() {
    entity::IncomingQueryJSON q;
    q.Return = {{0, 1}, {0}};
    q.Entities = {
        {"my coll", {{"a.filter", "x\"y", "string", "contains"}, {"n", "5", "int", "GT"}}},
        {"airports", {{"city", "Paris", "string", "EQ"}, {"code", "007", "int", "EQ"}}},
    };
    q.Relations = {{"flights", 0, 1, {1, 3}, {{"Day", "15", "int", "EQ"}, {"name", "x", "string", "contains"}}}};
    q.Limit = 10;
    return q;
}

TEST(TextCheck, CatchesEveryPlantedFault) {
    const entity::IncomingQueryJSON query = richRecord();
    entity::IncomingQueryJSON converted = query;
    const auto text = aql::NewService().ConvertQuery(converted);
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(fuzzkit::CheckQueryText(converted, *text), std::nullopt) << *text;

    const struct {
        std::string_view label;
        std::string_view from;  // a piece of the good text
        std::string_view to;    // what it becomes
    } faults[] = {
        {"unclosed quoted literal", "\"Paris\" \n", "\"Paris \n"},
        {"unclosed backticked name", "`my coll` \n", "`my coll \n"},
        {"quote inside a value left unescaped", "x\\\"y", "x\"y"},
        {"name that needs backticks written bare", "`my coll`", "my_coll"},
        {"reserved word written bare", "a.`filter`", "a.filter"},
        {"text value written bare", "\"Paris\"", "Paris"},
        {"leading zeros written bare", "\"007\"", "007"},
        {"another value", "ALL == 15", "ALL == 16"},
        {"another attribute", "x.n > 5", "x.m > 5"},
        {"a comparison line lost", "\tAND x.n > 5 \n", ""},
        {"a comparison line twice", "\tAND x.n > 5 \n", "\tAND x.n > 5 \n\tAND x.n > 5 \n"},
        {"a vertex filter lost", "\tFILTER v.city == \"Paris\" \n\tAND v.code == \"007\" \n", ""},
        {"no pattern operator after ALL", "p.edges[* RETURN LIKE(CURRENT.name, \"%x%\")] ALL == true",
         "p.edges[*].name ALL LIKE \"%x%\""},
        {"the LIMIT line lost", "\tLIMIT 10 \n", ""},
        {"a traversal from an unbound variable", "\tFOR x IN n0 \n", "\tFOR x IN n1 \n"},
        {"a block written twice", "LET r0 = (", "LET n0 = (\n\tFOR x IN `my coll` \n\tRETURN x\n)\nLET r0 = ("},
        {"a union member that was never bound", "flatten(r0[**].vertices), ", "flatten(r0[**].vertices), n1,"},
    };
    for (const auto& f : faults) {
        std::string broken = *text;
        const std::size_t at = broken.find(f.from);
        ASSERT_NE(at, std::string::npos) << f.label;
        broken.replace(at, f.from.size(), f.to);
        EXPECT_NE(fuzzkit::CheckQueryText(converted, broken), std::nullopt) << f.label << "\n" << broken;
    }
}

TEST(TextCheck, CatchesFaultsInTheAggregateLine) {
    entity::IncomingQueryJSON query = richRecord();
    query.Modifiers = {{"my sum", "entity", 0, 0}};
    query.Return.Relations.clear();
    entity::IncomingQueryJSON converted = query;
    const auto text = aql::NewService().ConvertQuery(converted);
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(fuzzkit::CheckQueryText(converted, *text), std::nullopt) << *text;
    ASSERT_TRUE(text->ends_with("RETURN `my sum` (n0[*].a.`filter`)")) << *text;

    const struct {
        std::string_view label;
        std::string_view to;
    } faults[] = {
        {"function name bare", "RETURN my sum (n0[*].a.`filter`)"},
        {"attribute with a bare reserved word", "RETURN `my sum` (n0[*].a.filter)"},
        {"attribute whole in backticks", "RETURN `my sum` (n0[*].`a.filter`)"},
        {"unbound node variable", "RETURN `my sum` (n1[*].a.`filter`)"},
        {"another function", "RETURN `my avg` (n0[*].a.`filter`)"},
        {"unclosed parenthesis", "RETURN `my sum` (n0[*].a.`filter`"},
    };
    const std::string_view good = "RETURN `my sum` (n0[*].a.`filter`)";
    for (const auto& f : faults) {
        std::string broken = *text;
        broken.replace(broken.size() - good.size(), good.size(), f.to);
        EXPECT_NE(fuzzkit::CheckQueryText(converted, broken), std::nullopt) << f.label;
    }
}

}  // namespace
