// The reference table against the converter: each document converts to its
// case's text, compared as the table says the case compares it, or to its
// case's error; and the exact text is the case's text before cleaning.
#include "tests/support/references.h"

#include <gtest/gtest.h>

#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/aql/queryConverter.h"
#include "query2aql/errors/error.h"
#include "query2aql/json/unmarshal.h"

using namespace query2aql;

namespace {

TEST(References, EachDocumentConvertsAsItsCaseExpects) {
    const aql::Service service = aql::NewService([](std::string_view) {});
    for (const support::Reference& reference : support::References()) {
        entity::IncomingQueryJSON record{};
        (void)json::Unmarshal(reference.Document, record);
        const auto converted = service.ConvertQuery(record);
        if (!reference.Error.empty()) {
            ASSERT_FALSE(converted.has_value()) << reference.Name;
            EXPECT_EQ(converted.error(), errors::New(reference.Error)) << reference.Name;
            continue;
        }
        ASSERT_TRUE(converted.has_value()) << reference.Name << ": " << converted.error().Message();
        if (reference.Compared == support::Comparison::None) continue;
        const auto [got, stored] = support::AsTheCaseCompares(reference, *converted);
        EXPECT_EQ(got, stored) << reference.Name;
        EXPECT_EQ(&support::ReferenceNamed(reference.Name), &reference);
    }
    EXPECT_EQ(support::References().size(), 18u);
    EXPECT_THROW((void)support::ReferenceNamed("TestNothing"), std::out_of_range);
}

TEST(References, TheExactTextIsTheCasesBeforeCleaning) {
    const support::Reference& reference = support::ReferenceNamed("TestEntityOneAttributeQuery");
    EXPECT_EQ(aql::Cleaned(support::entityOneAttributeQueryExactText), reference.Text);
    entity::IncomingQueryJSON record{};
    ASSERT_TRUE(json::Unmarshal(reference.Document, record).has_value());
    const auto converted = aql::NewService().ConvertQuery(record);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(*converted, support::entityOneAttributeQueryExactText);
}

}  // namespace
