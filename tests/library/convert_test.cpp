// The one-call entry: the same text or error as the two steps it stands for,
// warnings returned instead of printed, errors and warnings placed at their
// keys, and safe to call
// from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/query2aql.h"
#include "tests/support/references.h"

using namespace query2aql;

namespace {

// What the two steps give for a document: the text, or the error's message.
std::string twoSteps(std::string_view document) {
    entity::IncomingQueryJSON query;
    // A refusal becomes text with an "error: " prefix, so one string comparison checks both that
    // the two sides agree on success and that their messages match.
    if (auto read = json::Unmarshal(document, query); !read) return "error: " + read.error().Message();
    // The callback discards what the service hands it, so a document that draws warnings adds
    // nothing to the result or to the test's output.
    auto text = aql::NewService([](std::string_view) {}).ConvertQuery(query);
    return text ? *text : "error: " + text.error().Message();
}

// Folds Convert's result into the same form as twoSteps, text or prefixed message, so the two can
// be compared directly. Warnings are dropped here and need their own tests.
std::string oneCall(std::string_view document) {
    auto converted = Convert(document);
    return converted ? converted->Query : "error: " + converted.error().Message();
}

TEST(Convert, GivesWhatTheTwoStepsGive) {
    // Five small inputs come first: empty text, an unclosed object, an array at the top, a limit
    // given as a string, and a return index 3 with no entities to point at. The reference
    // documents follow.
    std::vector<std::string_view> documents = {"", "{", "[]", R"({"limit": "5"})", R"({"return": {"entities": [3]}})"};
    for (const support::Reference& reference : support::References()) documents.push_back(reference.Document);
    for (const std::string_view document : documents) {
        EXPECT_EQ(oneCall(document), twoSteps(document)) << document;
    }
}

// The compact options give the converter's compact texts, bind variables unchanged.
TEST(Convert, CompactGivesTheCompactLayout) {
    for (const support::Reference& reference : support::References()) {
        SCOPED_TRACE(reference.Document);
        for (const bool bind : {false, true}) {
            entity::IncomingQueryJSON query;
            ASSERT_TRUE(json::Unmarshal(reference.Document, query));
            const aql::Service service = aql::NewService();
            const auto full = Convert(reference.Document, {.Bind = bind});
            const auto compact = Convert(reference.Document, {.Bind = bind, .Compact = true});
            // The layout must not decide whether a document converts: both calls succeed or both
            // fail. After this check, testing full alone is enough before reading compact.
            ASSERT_EQ(full.has_value(), compact.has_value());
            if (!full) continue;
            if (bind) {
                const auto expected = service.ConvertQueryBindCompact(query);
                ASSERT_TRUE(expected);
                EXPECT_EQ(compact->Query, expected->Query);
                // Compared with the full layout's variables, since only the text's layout may
                // differ between the two calls.
                EXPECT_EQ(compact->BindVars, full->BindVars);
            } else {
                EXPECT_EQ(compact->Query, service.ConvertQueryCompact(query).value());
            }
            // Holds in both modes: the compact text is a single line.
            EXPECT_EQ(compact->Query.find('\n'), std::string::npos);
        }
    }
}

TEST(Convert, KeepsTheErrorsKindAndPlace) {
    const auto wrongKind = Convert(R"({"relations": [{"entityTo": "1"}]})");
    ASSERT_FALSE(wrongKind);
    // The message is the key path, a colon and the reason. The index in the path counts from 0, so
    // the only relation is relations[0].
    EXPECT_EQ(wrongKind.error().Message(), "relations[0].entityTo: want integer, got string");
    EXPECT_EQ(wrongKind.error().Place().Path, "relations[0].entityTo");
}

// An error with a key path is placed at that key, or at the array's element
// it names; a syntax error keeps the place where the text breaks, and an
// error without a path has none.
TEST(Convert, PlacesEachErrorAtItsKey) {
    const struct {
        const char* name;
        std::string_view document;
        std::string_view at;  // the text the place must point at; empty: no place
        // Line and column count from 1, while the offset counts from 0. In the syntax error row
        // the second comma is at offset 12, so its column is 13.
        std::size_t line;
        std::size_t column;
    } cases[] = {
        {"the reader's, at the key", "{\"entities\": [],\n \"relations\": [{\"entityTo\": \"1\"}]}",
         "\"entityTo\"", 2, 17},
        {"the converter's, at the element", "{\"entities\": [{\"type\": \"a\"}],\n\"return\": {\"entities\": [0, 7]}}",
         "7", 2, 28},
        {"the converter's, at the modifier's key",
         "{\"return\": {\"entities\": [0]}, \"entities\": [{\"type\": \"a\"}],\n\"modifiers\": [{\"type\": \"SUM\",\n"
         "  \"selectedType\": \"relation\", \"selectedTypeId\": 3, \"attributeIndex\": 0}]}",
         "\"selectedTypeId\"", 3, 31},
        {"the converter's, at a key spelled in another case",
         "{\"RETURN\": {\"Entities\": [0, 1]}, \"entities\": [{\"type\": \"a\"}, {\"type\": \"n0\"}]}",
         "\"type\": \"n0\"", 1, 63},
        {"a syntax error, where the text breaks", "{\"limit\": 1,,}", ",}", 1, 13},
        {"no path", "   ", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto converted = Convert(c.document);
        ASSERT_FALSE(converted);
        const std::optional<errors::TextPosition>& position = converted.error().Place().Position;
        if (c.at.empty()) {
            EXPECT_FALSE(position.has_value());
            // Without a position there is nothing to compare, and reading the empty optional below
            // would be undefined.
            continue;
        }
        ASSERT_TRUE(position.has_value()) << converted.error().Message();
        // find returns the first match, so the text in a row must not occur earlier in its
        // document. That is why the row with another spelling searches for "type" together with
        // its value "n0": the key alone would match the first entity.
        EXPECT_EQ(position->Offset, c.document.find(c.at));
        EXPECT_EQ(position->Line, c.line);
        EXPECT_EQ(position->Column, c.column);
    }
    // --bind refuses with the same place.
    const auto bound = Convert(cases[1].document, {.Bind = true});
    ASSERT_FALSE(bound);
    ASSERT_TRUE(bound.error().Place().Position.has_value());
    // Uses the row whose return list is [0, 7], where 7 has no entity. The row is picked by index,
    // so one inserted before it would change what is tested here.
    EXPECT_EQ(bound.error().Place().Position->Offset, cases[1].document.find('7'));
}

TEST(Convert, ReturnsItsWarningsAndPrintsNothing) {
    const std::string_view document =
        R"({"return": {"entities": [0]}, "entities": [{"type": "airports"}],
            "relations": [{"type": "flights", "entityFrom": -1, "entityTo": -1}]})";
    // Empties the buffer while stdout still leads to its usual target. Text left over from earlier
    // would otherwise land in the capture and be counted.
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Keeps a second descriptor for the real stdout, the only way back once dup2 has replaced it.
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    const auto converted = Convert(document);
    // Pushes out whatever Convert may have buffered while the descriptor still leads to the
    // capture. After the restore it would go to the real stdout and be missed.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The capture shares its file offset with the descriptor dup2 made from it, so writes through
    // stdout move this position too. 0 means nothing was written.
    const long printed = std::ftell(capture);
    std::fclose(capture);

    // Checks start only after stdout is restored, so a failure report reaches the real output and
    // an early return cannot leave it redirected.
    ASSERT_TRUE(converted);
    EXPECT_EQ(printed, 0);
    ASSERT_EQ(converted->Warnings.size(), 1u);
    EXPECT_EQ(converted->Warnings[0].Kind, lint::Kind::RelationOnly);
    EXPECT_TRUE(converted->Warnings[0].Text().starts_with("relations[0]: relation-only queries are not supported"))
        << converted->Warnings[0].Text();
    EXPECT_EQ(converted->Query, twoSteps(document));
}

// Each warning with a path is placed at its key or element; one without a
// path, or past the most that are given, has none.
TEST(Convert, PlacesEachWarningAtItsKey) {
    const std::string_view document =
        "{\"return\": {\"entities\": [0]}, \"entities\": [{\"type\": \"a\"}],\n"
        " \"entites\": 1,\n"
        " \"relations\": [{\"type\": \"r\", \"entityFrom\": 0, \"entityTo\": 0,\n"
        "   \"depth\": {\"min\": 3, \"max\": 1}}],\n"
        " \"limit\": -5}";
    const auto converted = Convert(document);
    // An unknown key, a depth with min 3 above max 1 and a negative limit draw warnings only; the
    // conversion still succeeds.
    ASSERT_TRUE(converted) << converted.error().Message();
    const struct {
        std::string_view path;
        std::string_view at;
        std::size_t line;
        std::size_t column;
    } want[] = {
        {"entites", "\"entites\"", 2, 2},
        {"limit", "\"limit\"", 5, 2},
        {"relations[0].depth", "\"depth\"", 4, 4},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.path);
        // Looked up by path, so the test depends neither on the order of the warnings nor on there
        // being no others.
        const auto warning = std::ranges::find(converted->Warnings, w.path, &lint::Warning::Path);
        ASSERT_NE(warning, converted->Warnings.end());
        ASSERT_TRUE(warning->Position.has_value());
        EXPECT_EQ(warning->Position->Offset, document.find(w.at));
        EXPECT_EQ(warning->Position->Line, w.line);
        EXPECT_EQ(warning->Position->Column, w.column);
    }
    // Without places: the same warnings, none placed.
    const auto unplaced = Convert(document, {.Places = false});
    ASSERT_TRUE(unplaced);
    ASSERT_EQ(unplaced->Warnings.size(), converted->Warnings.size());
    for (std::size_t i = 0; i < unplaced->Warnings.size(); ++i) {
        // Compared index by index, so turning places off must also keep the order.
        EXPECT_EQ(unplaced->Warnings[i].Text(), converted->Warnings[i].Text());
        EXPECT_FALSE(unplaced->Warnings[i].Position.has_value());
    }

    // More unknown keys than warnings are given: each given one placed, the
    // last, which counts the others, without a place.
    std::string many = R"({"return": {"entities": [0]}, "entities": [{"type": "a"}])";
    // Adds k0 to k149, each at the start of its own line, which the search for their places below
    // relies on.
    for (int i = 0; i < 150; ++i) many += ",\n\"k" + std::to_string(i) + "\": " + std::to_string(i);
    many += "}";
    const auto crowded = Convert(many);
    ASSERT_TRUE(crowded) << crowded.error().Message();
    ASSERT_EQ(crowded->Warnings.size(), lint::MaxWarnings);
    for (const lint::Warning& warning : crowded->Warnings) {
        SCOPED_TRACE(warning.Text());
        if (warning.Kind == lint::Kind::Omitted) {
            EXPECT_FALSE(warning.Position.has_value());
            continue;
        }
        ASSERT_TRUE(warning.Position.has_value());
        // The newline and both quotes make the match exact: k1 does not match k10. Adding 1 steps
        // over the newline to the key's opening quote.
        EXPECT_EQ(warning.Position->Offset, many.find("\n\"" + warning.Path + "\"") + 1);
    }
}

// PlaceWarnings leaves a warning that is placed already, or has no path, as
// it is, and places the others as KeyPosition places them alone.
TEST(PlaceWarnings, PlacesOnlyThoseWithoutAPlace) {
    const std::string_view document = R"({"a": 1, "b": [2, 3]})";
    // Offset 99 lies past the end of the 21-character document, so it cannot come from a search
    // and shows whether the given place was kept.
    const errors::TextPosition given{.Offset = 99, .Line = 9, .Column = 9};
    std::vector<lint::Warning> warnings = {
        {lint::Kind::UnknownKey, "b[1]", "m"},
        {lint::Kind::UnknownKey, "a", "m", given},
        {lint::Kind::NoLimit, "", "m"},
        {lint::Kind::UnknownKey, "c", "m"},
        {lint::Kind::UnknownKey, "A", "m"},
    };
    PlaceWarnings(warnings, document);
    ASSERT_TRUE(warnings[0].Position.has_value());
    // The path b[1] means the second element, the 3 at offset 18, not the key "b" at offset 9.
    EXPECT_EQ(warnings[0].Position->Offset, document.find('3'));
    ASSERT_TRUE(warnings[1].Position.has_value());
    EXPECT_EQ(warnings[1].Position->Offset, given.Offset);
    EXPECT_FALSE(warnings[2].Position.has_value());
    // The path "c" names no key in the document, so the warning stays without a place.
    EXPECT_FALSE(warnings[3].Position.has_value());
    ASSERT_TRUE(warnings[4].Position.has_value());
    // "A" finds the key "a" at offset 1: case is ignored when the path is matched.
    EXPECT_EQ(warnings[4].Position->Offset, document.find("\"a\""));
}

TEST(Convert, SeveralThreadsAtOnce) {
    const auto references = support::References();
    // Worked out on one thread before the others start, so the threads only read it.
    std::vector<std::string> expected;
    for (const support::Reference& reference : references) expected.push_back(twoSteps(reference.Document));

    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    // Each thread gets its own element to count in, so the counters need no lock. The vector has
    // its full size beforehand and must not grow while threads hold references into it.
    for (int& count : mismatches) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (std::size_t i = 0; i < references.size(); ++i) {
                    if (oneCall(references[i].Document) != expected[i]) ++count;
                }
            }
        });
    }
    // Joining makes the counts complete and readable here. A thread destroyed while still joinable
    // would end the program.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
