// docs/query.schema.json against the documents: every built-in and example
// document validates, and documents with a value of the wrong kind or out
// of range do not. The validator is the jsonschema module of Debian's
// python3 (scripts/setup installs it).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/command.h"
#include "tests/support/references.h"

namespace {

const std::filesystem::path source = QUERY2AQL_SOURCE_DIR;

// Only .json files count, in whatever order the directory yields them, so callers pair verdicts
// with documents by index in the returned vector, not by file name.
std::vector<std::string> exampleDocuments() {
    std::vector<std::string> documents;
    for (const auto& entry : std::filesystem::directory_iterator(source / "examples")) {
        if (entry.path().extension() != ".json") continue;
        documents.push_back(support::ReadFile(entry.path().string()));
    }
    return documents;
}

// The validator's verdict on each document, "valid" or "invalid: ...".
std::vector<std::string> verdicts(const std::vector<std::string>& documents) {
    std::string input;
    // A NUL byte goes between documents, as they may span several lines: "[]" and "null" become
    // "[]", NUL, "null". The one-character string is spelled out because a "\0" literal would
    // convert to an empty string.
    for (const std::string& document : documents) input += (input.empty() ? "" : std::string(1, '\0')) + document;
    const support::Outcome got = support::Run(
        {.Path = QUERY2AQL_PYTHON,
         .Args = {(source / "tests/cmd/validate.py").string(), (source / "docs/query.schema.json").string()},
         .Stdin = input});
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
    // failure the lines are still returned, and the callers compare their number.
    EXPECT_EQ(got.Status, 0) << got.Stderr;
    std::vector<std::string> lines;
    std::string_view rest = got.Stdout;
    // Splits at line feeds: "valid\ninvalid: x\n" gives two entries, the closing feed adding no
    // empty third. A last line without a feed is kept, as substr then takes the whole rest.
    while (!rest.empty()) {
        const auto feed = rest.find('\n');
        lines.emplace_back(rest.substr(0, feed));
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
    }
    return lines;
}

TEST(Schema, EveryBuiltInAndExampleDocumentValidates) {
    std::vector<std::string> documents = exampleDocuments();
    // Counted before the built-in documents join, so an examples folder that is nearly empty fails
    // here instead of passing unnoticed.
    ASSERT_GE(documents.size(), 3u);
    for (const support::Reference& reference : support::References()) documents.emplace_back(reference.Document);
    const std::vector<std::string> got = verdicts(documents);
    // Must stop the test on a mismatch, since the loop below uses one index for both vectors.
    ASSERT_EQ(got.size(), documents.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], "valid") << documents[i];
    // Each example converts.
    for (const auto& entry : std::filesystem::directory_iterator(source / "examples")) {
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(cmdtest::RunCommand({entry.path().string()}).Status, 0);
    }
}

TEST(Schema, WrongDocumentsDoNotValidate) {
    // Each entry is well-formed JSON, so a refusal concerns its shape or values and not its
    // syntax. The two long limits lie one past either end of the signed 64-bit range.
    const std::vector<std::string> wrong = {
        "[]",
        "null",
        R"({"databaseName": 1})",
        R"({"limit": "5000"})",
        R"({"limit": 1.5})",
        R"({"limit": 9223372036854775808})",
        R"({"limit": -9223372036854775809})",
        R"({"return": []})",
        R"({"return": {"entities": ["0"]}})",
        R"({"return": {"relations": [null]}})",
        R"({"entities": {}})",
        R"({"entities": [{"type": 3}]})",
        R"({"entities": [{"constraints": {}}]})",
        R"({"entities": [{"constraints": [{"value": 15}]}]})",
        R"({"entities": [{"constraints": [{"dataType": null}]}]})",
        R"({"entities": [{"constraints": [["state", "HI"]]}]})",
        R"({"relations": [{"entityFrom": true}]})",
        R"({"relations": [{"depth": {"min": "1"}}]})",
        R"({"relations": [{"depth": [1, 3]}]})",
        R"({"modifiers": {"type": "COUNT"}})",
        R"({"modifiers": [{"selectedTypeId": 0.5}]})",
        R"({"modifiers": [{"attributeIndex": "-1"}]})",
    };
    const std::vector<std::string> got = verdicts(wrong);
    ASSERT_EQ(got.size(), wrong.size());
    // Only the prefix is compared, as the reason after it varies by document.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].starts_with("invalid: ")) << wrong[i];
}

}  // namespace
