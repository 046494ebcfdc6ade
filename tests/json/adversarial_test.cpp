// Huge and hostile documents: each gives the right record or a clear error,
// with memory and time that grow no faster than the document.
#include "json/unmarshal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using entity::IncomingQueryJSON;

constexpr std::size_t kHugeString = std::size_t{100} << 20;
constexpr std::size_t kManyItems = 1000000;

std::string nestedArrays(std::string_view key, std::size_t depth) {
    std::string document = "{\"" + std::string(key) + "\":";
    document.append(depth, '[');
    document.append(depth, ']');
    document += '}';
    return document;
}

TEST(Adversarial, HugeStringValue) {
    json::Reader reader;
    for (const std::string_view key : {"databaseName", "unknown"}) {
        SCOPED_TRACE(key);
        std::string document = "{\"limit\":1,\"" + std::string(key) + "\":\"";
        document.append(kHugeString, 'x');
        document += "\\u00e9\"}";
        IncomingQueryJSON query;
        auto status = reader.Read(document, query);
        ASSERT_TRUE(status.has_value()) << status.error().Message();
        EXPECT_EQ(1, query.Limit);
        if (key == "databaseName") {
            ASSERT_EQ(kHugeString + 2, query.DatabaseName.size());
            EXPECT_EQ("x\xC3\xA9", query.DatabaseName.substr(kHugeString - 1));
        }
    }
    // The reader gives back what the huge document made it hold, and still works.
    IncomingQueryJSON query;
    ASSERT_TRUE(reader.Read(R"({"limit":2})", query).has_value());
    EXPECT_EQ(2, query.Limit);
}

std::string manyConstraints(std::string_view last) {
    std::string document = R"({"entities":[{"type":"t","constraints":[)";
    document.reserve(kManyItems * 70);
    for (std::size_t i = 0; i + 1 < kManyItems; ++i) {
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
    ASSERT_EQ(kManyItems, constraints.size());
    EXPECT_EQ("999998", constraints[kManyItems - 2].Value);
    EXPECT_EQ("last", constraints.back().Attribute);

    IncomingQueryJSON untouched;
    status = reader.Read(manyConstraints(R"({"value":0})"), untouched);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ("entities[0].constraints[999999].value: want string, got integer", status.error().Message());
    EXPECT_TRUE(untouched.Entities.empty());
}

TEST(Adversarial, MillionUnknownKeys) {
    std::string document = "{";
    for (std::size_t i = 0; i < kManyItems; ++i) {
        document += "\"key";
        document += std::to_string(i);
        document += "\":0,";
    }
    json::Reader reader;
    IncomingQueryJSON query;
    auto status = reader.Read(document + "\"limit\":5}", query);
    ASSERT_TRUE(status.has_value()) << status.error().Message();
    EXPECT_EQ(5, query.Limit);

    status = reader.Read(document + "\"KEY500000\":1}", query);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ("KEY500000: key given twice", status.error().Message());
}

TEST(Adversarial, DeepNesting) {
    for (const std::string_view key : {"entities", "return", "unknown"}) {
        SCOPED_TRACE(key);
        IncomingQueryJSON query;
        auto status = json::Unmarshal(nestedArrays(key, 100000), query);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ("document nests deeper than 1024 levels", status.error().Message());
    }
}

}  // namespace
