// The converter object: what the one-call Convert gives, document after
// document and option after option from one object, the lint skipped on
// request, and warnings that allocate nothing once the object has warmed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "query2aql/converter.h"
#include "query2aql/query2aql.h"
#include "tests/support/allocations.h"
#include "tests/support/references.h"

using namespace query2aql;

namespace {

// A document with ten warnings of most kinds: unknown keys,
// a depth, a data type, a match type, an int value, a left-out entity and
// relation, an aggregate and an ignored modifier.
constexpr std::string_view warningDocument =
    R"({"return":{"entities":[0],"relations":[0]},"entites":1,"limit":-5,)"
    R"("entities":[{"type":"a","typ":2,"constraints":[{"attribute":"x","value":"0\u00017","dataType":"int","matchType":"GT"},)"
    R"({"attribute":"y","value":"1","dataType":"float\n","matchType":"LIKE"}]},{"type":"b"}],)"
    R"("relations":[{"type":"f","entityFrom":0,"entityTo":-1,"depth":{"min":3,"max":1}},{"type":"g","entityFrom":-1,"entityTo":-1}],)"
    R"("modifiers":[{"type":"COUNT","selectedType":"relation","selectedTypeID":1,"attributeIndex":-1},{}]})";

// What a conversion gave, in one text, so that a difference shows whole.
std::string described(const std::expected<Conversion, errors::Error>& outcome) {
    if (!outcome) {
        const auto& position = outcome.error().Place().Position;
        return "error: " + outcome.error().Message() +
               (position ? " at " + std::to_string(position->Line) + ":" + std::to_string(position->Column) : "");
    }
    std::string text = outcome->Query + "\nbind: " + outcome->BindVars;
    for (const lint::Warning& warning : outcome->Warnings)
        text += "\nwarning " + std::string(lint::Name(warning.Kind)) + " [" + warning.Path + "] " + warning.Message;
    return text;
}

std::expected<Conversion, errors::Error> convertWith(Converter& converter, std::string_view document) {
    if (auto converted = converter.Convert(document); !converted) return std::unexpected(converted.error());
    return converter.Take();
}

std::vector<std::string_view> documents() {
    std::vector<std::string_view> all = {warningDocument, "", "{", R"({"limit": "5"})",
                                         R"({"return": {"entities": [3]}})", "{\n  \"limit\": 1,\n  \"limit\": 2}"};
    for (const support::Reference& reference : support::References()) all.push_back(reference.Document);
    all.push_back(warningDocument);
    return all;
}

TEST(Converter, GivesWhatConvertGivesDocumentAfterDocument) {
    for (const bool bind : {false, true}) {
        SCOPED_TRACE(bind);
        Converter converter({.Bind = bind});
        for (int round = 0; round < 2; ++round) {
            for (const std::string_view document : documents()) {
                EXPECT_EQ(described(convertWith(converter, document)), described(Convert(document, {.Bind = bind})))
                    << document;
            }
        }
    }
}

// The views of the last conversion are what Take gives, and one object
// changes options between documents.
TEST(Converter, ViewsAndOptionsBetweenDocuments) {
    Converter converter;
    for (const Options options : {Options{}, Options{.Bind = true}, Options{.Lint = false}, Options{.Bind = true, .Lint = false}}) {
        SCOPED_TRACE(std::to_string(options.Bind) + std::to_string(options.Lint));
        converter.SetOptions(options);
        ASSERT_TRUE(converter.Convert(warningDocument));
        const std::string query(converter.Query());
        const std::string bindVars(converter.BindVars());
        const std::vector<lint::Warning> warnings = converter.Warnings().Warnings();
        const Conversion taken = converter.Take();
        EXPECT_EQ(taken.Query, query);
        EXPECT_EQ(taken.BindVars, bindVars);
        EXPECT_EQ(taken.Warnings.size(), warnings.size());
        EXPECT_TRUE(converter.Query().empty());
        const auto once = Convert(warningDocument, options);
        ASSERT_TRUE(once);
        EXPECT_EQ(taken.Query, once->Query);
        EXPECT_EQ(taken.BindVars, once->BindVars);
        EXPECT_EQ(warnings.empty(), !options.Lint);
        EXPECT_EQ(once->Warnings.empty(), !options.Lint);
        // A failure leaves nothing of the last document behind.
        EXPECT_FALSE(converter.Convert("{"));
        EXPECT_TRUE(converter.Query().empty());
        EXPECT_TRUE(converter.Warnings().IsEmpty());
    }
}

// Once the object has converted a document, converting it again with its
// warnings costs no allocation more than converting it without them.
TEST(Converter, WarningsAllocateNothingOnceWarm) {
    Converter linted;
    Converter plain({.Lint = false});
    for (int warm = 0; warm < 3; ++warm) {
        ASSERT_TRUE(linted.Convert(warningDocument));
        ASSERT_TRUE(plain.Convert(warningDocument));
    }
    ASSERT_EQ(linted.Warnings().Size(), 10u);
    std::uint64_t withWarnings = 0;
    std::uint64_t without = 0;
    {
        const support::AllocationCount count;
        ASSERT_TRUE(linted.Convert(warningDocument));
        withWarnings = count.Calls();
    }
    {
        const support::AllocationCount count;
        ASSERT_TRUE(plain.Convert(warningDocument));
        without = count.Calls();
    }
    EXPECT_EQ(withWarnings, without);
}

}  // namespace
