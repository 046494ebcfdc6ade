// The fuzz targets trust their checker and their document writer; these tests
// keep it honest. It must accept what the converter writes for the built-in
// documents and for a record full of names and values that need quoting,
// and it must catch each kind of fault it exists for, planted by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"
#include "fuzz/conversionCheck.h"
#include "fuzz/queryTextCheck.h"
#include "fuzz/recordJson.h"
#include "query2aql/json/unmarshal.h"
#include "tests/support/references.h"

using namespace query2aql;

namespace {

TEST(TextCheck, AcceptsEveryBuiltInDocument) {
    for (const support::Reference& reference : support::References()) {
        entity::IncomingQueryJSON query;
        ASSERT_TRUE(json::Unmarshal(reference.Document, query)) << reference.Name;
        EXPECT_EQ(fuzzkit::CheckConversion(query), std::nullopt) << reference.Name;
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
        {"a number on an edge quoted", "ALL == 15", "ALL == \"15\""},
        {"a number on a vertex quoted", "x.n > 5", "x.n > \"5\""},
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

// A path aggregate reads the selected entity where it lies on the paths of
// r0: the start at 0, the end of an outbound r0 at -1, whatever the depth.
TEST(TextCheck, CatchesAPathAggregateAtTheWrongVertex) {
    const struct {
        std::int64_t selected;
        std::string_view good;
        std::string_view bad[2];
    } rows[] = {
        {0, "RETURN LENGTH (unique(r0[*].vertices[0]))",
         {"RETURN LENGTH (unique(r0[*].vertices[-1]))", "RETURN LENGTH (unique(r0[*].vertices[3]))"}},
        {1, "RETURN LENGTH (unique(r0[*].vertices[-1]))",
         {"RETURN LENGTH (unique(r0[*].vertices[0]))", "RETURN LENGTH (unique(r0[*].vertices[3]))"}},
    };
    for (const auto& row : rows) {
        entity::IncomingQueryJSON query;
        query.Entities = {{"a", {}}, {"b", {}}};
        query.Relations = {{"r", 0, 1, {1, 3}, {}}};
        query.Return = {{0, 1}, {0}};
        query.Modifiers = {{"COUNT", "entity", row.selected, -1}};
        entity::IncomingQueryJSON converted = query;
        const auto text = aql::NewService().ConvertQuery(converted);
        ASSERT_TRUE(text.has_value());
        ASSERT_TRUE(text->ends_with(row.good)) << *text;
        ASSERT_EQ(fuzzkit::CheckQueryText(converted, *text), std::nullopt) << *text;
        for (const std::string_view bad : row.bad) {
            std::string broken = *text;
            broken.replace(broken.size() - row.good.size(), row.good.size(), bad);
            EXPECT_NE(fuzzkit::CheckQueryText(converted, broken), std::nullopt) << bad;
        }
    }
}

}  // namespace

namespace {

// The converter target's documents come from fuzzkit::WriteDocument; a
// record of valid UTF-8 must read back whole under every choice the writer
// can make, and one with invalid UTF-8 must be refused. The lead bytes past
// F4 once slipped through as \u escapes, so the fuzzer reported documents
// that a correct reader refused.
TEST(DocumentWriter, ReadsBackUnderEveryChoice) {
    const struct {
        std::string_view label;
        std::string text;
        bool valid;
    } texts[] = {
        {"plain", "airports", true},
        {"quotes and backslashes", "a\"b\\c/d", true},
        {"control characters and NUL", std::string("l\n\t\r\b\f\x01", 7) + std::string(1, '\0'), true},
        {"two-, three- and four-byte sequences", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"highest code point", "\xf4\x8f\xbf\xbf", true},
        {"lead byte past F4", "\xfb\x80\x80\x80", false},
        {"above the highest code point", "\xf4\x90\x80\x80", false},
        {"overlong", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"cut sequence", "ab\xe2\x82", false},
        {"lone continuation byte", "\x80", false},
    };
    for (const auto& t : texts) {
        entity::IncomingQueryJSON query;
        query.Entities = {{t.text, {{t.text, t.text, "string", ""}}}};
        query.Relations = {{"r", 0, -1, {1, 2}, {}}};
        query.Modifiers = {{"COUNT", t.text, 0, -1}};
        for (std::size_t choice = 0; choice < 8; ++choice) {
            // Always the same choice where it exists, else the last one.
            const std::string document =
                fuzzkit::WriteDocument(query, [&](std::size_t n) { return choice < n ? choice : n - 1; });
            entity::IncomingQueryJSON back;
            const auto status = json::Unmarshal(document, back);
            EXPECT_EQ(fuzzkit::AllTextValid(query), t.valid) << t.label;
            EXPECT_EQ(status.has_value(), t.valid) << t.label << ", choice " << choice << ": " << document;
            if (t.valid) {
                EXPECT_TRUE(fuzzkit::SameRecord(back, query)) << t.label << ", choice " << choice << ": " << document;
            }
        }
    }
}

}  // namespace
