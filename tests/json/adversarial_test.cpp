// Huge and hostile documents: each gives the right record or a clear error,
// with memory and time that grow no faster than the document.
#include "query2aql/json/unmarshal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query2aql/aql/convertQuery_test.h"
#include "tests/json/nestedArrays.h"
#include "tests/json/recordDump.h"

using namespace query2aql;

namespace {

using entity::IncomingQueryJSON;

// Feeds the JSON reader documents of up to about a hundred megabytes or a million items, and
// checks the record or the exact error message that comes back. But for the nesting test, the
// tests use one Reader for several reads in a row, so anything a document leaves behind in it
// would show in the next. Nothing here measures time or memory: work that outgrows the document
// would show as a test that does not finish. The last test states no results and compares small
// documents with large ones instead.
constexpr std::size_t hugeString = std::size_t{100} << 20;
constexpr std::size_t manyItems = 1000000;

// One key is kept in the record and the other is unknown to it, so the same string of 100 MiB is
// once stored and once passed over.
TEST(Adversarial, HugeStringValue) {
    json::Reader reader;
    for (const std::string_view key : {"databaseName", "unknown"}) {
        SCOPED_TRACE(key);
        std::string document = "{\"limit\":1,\"" + std::string(key) + "\":\"";
        document.append(hugeString, 'x');
        // The escape follows the long plain run and decodes to the two bytes C3 A9, so the stored
        // name must be 104857600 + 2 bytes long.
        document += "\\u00e9\"}";
        IncomingQueryJSON query;
        auto status = reader.Read(document, query);
        ASSERT_TRUE(status.has_value()) << status.error().Message();
        EXPECT_EQ(1, query.Limit);
        if (key == "databaseName") {
            // Asserted before the next line because substr throws when its start lies past the end
            // of the text.
            ASSERT_EQ(hugeString + 2, query.DatabaseName.size());
            EXPECT_EQ("x\xC3\xA9", query.DatabaseName.substr(hugeString - 1));
        }
    }
    // The reader gives back what the huge document made it hold, and still works.
    IncomingQueryJSON query;
    ASSERT_TRUE(reader.Read(R"({"limit":2})", query).has_value());
    EXPECT_EQ(2, query.Limit);
}

// Writes one entity with 999999 constraints whose values are their own indexes, then the caller's
// last one, which lands at index 999999. The caller passes it without a comma.
std::string manyConstraints(std::string_view last) {
    std::string document = R"({"entities":[{"type":"t","constraints":[)";
    // A numbered constraint takes 63 fixed bytes and up to six digits, 69 at most, so the string
    // never has to grow and copy itself.
    document.reserve(manyItems * 70);
    for (std::size_t i = 0; i + 1 < manyItems; ++i) {
        document += R"({"attribute":"a","value":")";
        document += std::to_string(i);
        document += R"(","dataType":"int","matchType":"EQ"},)";
    }
    document += last;
    document += "]}]}";
    return document;
}

TEST(Adversarial, MillionConstraints) {
    json::Reader reader;
    IncomingQueryJSON query;
    auto status = reader.Read(manyConstraints(R"({"attribute":"last"})"), query);
    ASSERT_TRUE(status.has_value()) << status.error().Message();
    ASSERT_EQ(1u, query.Entities.size());
    const auto& constraints = query.Entities[0].Constraints;
    ASSERT_EQ(manyItems, constraints.size());
    EXPECT_EQ("999998", constraints[manyItems - 2].Value);
    EXPECT_EQ("last", constraints.back().Attribute);

    // The wrong value sits in the millionth constraint, after 999999 good ones: the record must
    // still come back empty, not filled up to that point.
    IncomingQueryJSON untouched;
    status = reader.Read(manyConstraints(R"({"value":0})"), untouched);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ("entities[0].constraints[999999].value: want string, got integer", status.error().Message());
    EXPECT_TRUE(untouched.Entities.empty());
}

// Finding a repeated key by comparing each pair of a million would take about 5 * 10^11
// comparisons.
TEST(Adversarial, MillionUnknownKeys) {
    std::string document = "{";
    for (std::size_t i = 0; i < manyItems; ++i) {
        document += "\"key";
        document += std::to_string(i);
        document += "\":0,";
    }
    json::Reader reader;
    IncomingQueryJSON query;
    auto status = reader.Read(document + "\"limit\":5}", query);
    ASSERT_TRUE(status.has_value()) << status.error().Message();
    EXPECT_EQ(5, query.Limit);

    // KEY500000 differs from key500000 in ASCII case alone, so it counts as a repeat although the
    // record knows neither; the message gives the second spelling.
    status = reader.Read(document + "\"KEY500000\":1}", query);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ("KEY500000: key given twice", status.error().Message());
}

// Known and unknown keys must give the same message.
TEST(Adversarial, DeepNesting) {
    for (const std::string_view key : {"entities", "return", "unknown"}) {
        SCOPED_TRACE(key);
        IncomingQueryJSON query;
        auto status = json::Unmarshal(jsontest::NestedArrays(key, 100000), query);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ("document nests deeper than 1024 levels", status.error().Message());
    }
}

// A document large enough to be read in one pass, without a tree, must be
// read by the same rules as a small one: each tail below ends a document
// whose first key is databaseName, once with a short name and once with a
// name of 20 MB, and the two must give the same record or the same message.
TEST(Adversarial, LargeDocumentsKeepTheRules) {
    // Without its opening brace the document can follow the databaseName member, as the other
    // tails do.
    const std::string twoRelations(aql::twoRelationsDocument.substr(1));
    const std::vector<std::string> tails = {
        twoRelations,
        R"("LIMIT":3})",
        R"("lim\u0069t":4})",
        R"("limit":-0})",
        R"("limit":-9223372036854775808})",
        R"("return":{"entities":[],"relations":[0]}})",
        R"("entities":[{"type":"a\"b\u00e9","constraints":[]}]})",
        R"("modifiers":[{"type":"count","selectedType":"entity","selectedTypeId":0,"attributeIndex":-1}]})",
        R"("limit":4,"other":[1 2]})",
        R"("limit":4,"other":{"a":[1,]}})",
        R"("limit":4,"other":"\q"})",
        R"("limit":1.0})",
        R"("limit":1e2})",
        R"("limit":01})",
        R"("limit":1a})",
        R"("limit":-})",
        R"("limit":9223372036854775808})",
        R"("limit":-9223372036854775809})",
        R"("limit":null})",
        R"("limit":tru})",
        R"("limit":1}})",
        R"("limit":1} x)",
        R"("limit":1,})",
        R"("limit":1 "entities":[]})",
        R"("limit" 1})",
        R"("limit":1)",
        R"("entities":[{"type":"a",}]})",
        R"("entities":[{"type":"a"},]})",
        R"("entities":[{"type":nul}]})",
        R"("entities":[{"type":"\q"}]})",
        "\"entities\":[{\"type\":\"a\x01\"}]}",
        "\"entities\":[{\"type\":\"a\xFF\"}]}",
        R"("return":{"entities":[1 2]}})",
        R"("return":{"entities":[[1]]}})",
        R"("relations":[{"depth":{"min":1,"min":2}}]})",
        R"("DatabaseName":"y"})",
    };
    const std::string largeName(std::size_t{20} << 20, 'n');
    json::Reader reader;
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        // Turns either outcome into one text, so that an error on one side and a record on the
        // other also compare as different.
        const auto read = [&](const std::string& name) {
            IncomingQueryJSON query;
            // Fields set beforehand show in the dump whether both readings treat a record that
            // already holds something alike.
            query.Limit = 7;
            query.Modifiers.push_back({.Type = "kept"});
            auto status = reader.Read("{\"databaseName\":\"" + name + "\"," + tail, query);
            if (!status) return "error: " + status.error().Message();
            // The name is checked here and then cleared, since it differs between the two readings
            // by design and would make their dumps differ.
            EXPECT_EQ(name, query.DatabaseName);
            query.DatabaseName.clear();
            return jsontest::Dump(query);
        };
        EXPECT_EQ(read("n"), read(largeName));
    }
}

}  // namespace
