// The checks' failure reports, against reference blocks of the report
// format: the runner's decoration around the report text, the aligned
// fields, the printed values and the diff.
#include "testkit/assert.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/errors/error.h"

using namespace query2aql;

namespace testkit {
namespace {

// What the runner makes of a recorded report: four blanks, "FILE:LINE: ",
// the text with eight blanks after every inner line feed, a closing line feed.
std::string decorate(std::string_view place, std::string_view text) {
    // A report starts with a line feed, so in the expected blocks nothing follows the blank after
    // this colon.
    std::string out = "    " + std::string(place) + ": ";
    // The closing line feed is taken off first, or the loop would add eight blanks after it and
    // leave a line of blanks at the end. For the place "f:1", the text "\nE\n" becomes "    f:1:
    // \n        E\n".
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    for (char c : text) {
        out += c;
        if (c == '\n') out += "        ";
    }
    out += '\n';
    return out;
}

// One failed check of a reference block: its place, the "Error" content and
// the message.
struct Check {
    // Used twice for one check: in the runner's prefix and in the report's "Error Trace" field.
    std::string_view place;
    // A function, so that the failure text is made when the loop reaches the check and not while
    // the table is being built.
    std::function<std::string()> failure;
    // When empty, the report has no "Messages" field at all.
    std::string message;
};

// Stands at namespace scope so that the lambdas in the table below can use it without a capture.
// An empty optional prints as <nil>(<nil>).
const std::optional<errors::Error> noError;

// The blocks cover the forms a report can take. When the two sides are of different kinds, as with
// an error against none, the values are printed with their types and there is no diff. When they
// are of the same kind, the types are left out and a diff follows.
TEST(Reports, MatchReferenceBlocks) {
    struct Row {
        std::string_view test;
        std::vector<Check> checks;
        std::string_view want;
    } rows[] = {
        {"TestExpectedErrorVsNil",
         {{"probe_test.go:16",
           [] { return NotEqualFailure(errors::New("non-existing entity referenced in return"), noError); }, ""}},
         "    probe_test.go:16: \n"
         "        \tError Trace:\tprobe_test.go:16\n"
         "        \tError:      \tNot equal: \n"
         "        \t            \texpected: *errors::Error(&errors::Error{message:\"non-existing entity referenced in return\"})\n"
         "        \t            \tactual  : <nil>(<nil>)\n"
         "        \tTest:       \tTestExpectedErrorVsNil\n"},
        {"TestTwoErrorsDifferentMessages",
         {{"probe_test.go:26",
           [] {
               // One side is a bare error and the other an optional that holds one; both print as
               // the error itself, so they count as one kind. The diff is made from a dump of
               // three lines, hence "@@ -1,3 +1,3 @@". The len figures are the message lengths, 40
               // and 42.
               return NotEqualFailure(errors::New("non-existing entity referenced in return"),
                                      std::optional(errors::New("non-existing relation referenced in return")));
           },
           ""}},
         "    probe_test.go:26: \n"
         "        \tError Trace:\tprobe_test.go:26\n"
         "        \tError:      \tNot equal: \n"
         "        \t            \texpected: &errors::Error{message:\"non-existing entity referenced in return\"}\n"
         "        \t            \tactual  : &errors::Error{message:\"non-existing relation referenced in return\"}\n"
         "        \t            \t\n"
         "        \t            \tDiff:\n"
         "        \t            \t--- Expected\n"
         "        \t            \t+++ Actual\n"
         "        \t            \t@@ -1,3 +1,3 @@\n"
         "        \t            \t (*errors::Error)({\n"
         "        \t            \t- message: (std::string) (len=40) \"non-existing entity referenced in return\"\n"
         "        \t            \t+ message: (std::string) (len=42) \"non-existing relation referenced in return\"\n"
         "        \t            \t })\n"
         "        \tTest:       \tTestTwoErrorsDifferentMessages\n"},
        {"TestNoErrorGivenError",
         {{"probe_test.go:36",
           [] { return UnexpectedErrorMessage("non-exisiting entity referenced in relation"); }, ""}},
         "    probe_test.go:36: \n"
         "        \tError Trace:\tprobe_test.go:36\n"
         "        \tError:      \tReceived unexpected error:\n"
         "        \t            \tnon-exisiting entity referenced in relation\n"
         "        \tTest:       \tTestNoErrorGivenError\n"},
        {"TestOneLineTexts",
         {{"probe_test.go:49",
           [] {
               // Texts are compared in the diff as they stand, not as dumps, so the quotes are
               // escaped in the expected and actual lines but not below them. A range of one line
               // is written without its count, as "-1 +1".
               return NotEqualFailure(std::string("LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)"),
                                      std::string("LET n0 = (FOR x IN airports FILTER x.state == \"NY\" RETURN x)"));
           },
           ""}},
         "    probe_test.go:49: \n"
         "        \tError Trace:\tprobe_test.go:49\n"
         "        \tError:      \tNot equal: \n"
         "        \t            \texpected: \"LET n0 = (FOR x IN airports FILTER x.state == \\\"HI\\\" RETURN x)\"\n"
         "        \t            \tactual  : \"LET n0 = (FOR x IN airports FILTER x.state == \\\"NY\\\" RETURN x)\"\n"
         "        \t            \t\n"
         "        \t            \tDiff:\n"
         "        \t            \t--- Expected\n"
         "        \t            \t+++ Actual\n"
         "        \t            \t@@ -1 +1 @@\n"
         "        \t            \t-LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)\n"
         "        \t            \t+LET n0 = (FOR x IN airports FILTER x.state == \"NY\" RETURN x)\n"
         "        \tTest:       \tTestOneLineTexts\n"},
        {"TestMultiLineFarApart",
         {{"probe_test.go:54",
           [] {
               return NotEqualFailure(
                   "WITH partijen\nLET n0 = (\n\tFOR x IN kamerleden \n\tFILTER x.partij == \"GL\" \n\tRETURN x\n)\nLET r0 = (\n\tFOR x IN n0 \n\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n\tOPTIONS { uniqueEdges: \"path\" }\n\tLIMIT 5000 \nRETURN DISTINCT p )",
                   std::string("WITH partijen\nLET n1 = (\n\tFOR x IN kamerleden \n\tFILTER x.partij == \"GL\" \n\tRETURN x\n)\nLET r0 = (\n\tFOR x IN n0 \n\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n\tOPTIONS { uniqueEdges: \"path\" }\n\tLIMIT 100 \nRETURN DISTINCT p )"));
           },
           ""}},
         "    probe_test.go:54: \n"
         "        \tError Trace:\tprobe_test.go:54\n"
         "        \tError:      \tNot equal: \n"
         "        \t            \texpected: \"WITH partijen\\nLET n0 = (\\n\\tFOR x IN kamerleden \\n\\tFILTER x.partij == \\\"GL\\\" \\n\\tRETURN x\\n)\\nLET r0 = (\\n\\tFOR x IN n0 \\n\\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \\n\\tOPTIONS { uniqueEdges: \\\"path\\\" }\\n\\tLIMIT 5000 \\nRETURN DISTINCT p )\"\n"
         "        \t            \tactual  : \"WITH partijen\\nLET n1 = (\\n\\tFOR x IN kamerleden \\n\\tFILTER x.partij == \\\"GL\\\" \\n\\tRETURN x\\n)\\nLET r0 = (\\n\\tFOR x IN n0 \\n\\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \\n\\tOPTIONS { uniqueEdges: \\\"path\\\" }\\n\\tLIMIT 100 \\nRETURN DISTINCT p )\"\n"
         "        \t            \t\n"
         "        \t            \tDiff:\n"
         "        \t            \t--- Expected\n"
         "        \t            \t+++ Actual\n"
         "        \t            \t@@ -1,3 +1,3 @@\n"
         "        \t            \t WITH partijen\n"
         "        \t            \t-LET n0 = (\n"
         "        \t            \t+LET n1 = (\n"
         "        \t            \t \tFOR x IN kamerleden \n"
         "        \t            \t@@ -10,3 +10,3 @@\n"
         "        \t            \t \tOPTIONS { uniqueEdges: \"path\" }\n"
         "        \t            \t-\tLIMIT 5000 \n"
         "        \t            \t+\tLIMIT 100 \n"
         "        \t            \t RETURN DISTINCT p )\n"
         "        \tTest:       \tTestMultiLineFarApart\n"},
        {"TestMessageArgument",
         {{"probe_test.go:139", [] { return NotEqualFailure("a", "b"); }, detail::MessageText("msg %d", 1)}},
         "    probe_test.go:139: \n"
         "        \tError Trace:\tprobe_test.go:139\n"
         "        \tError:      \tNot equal: \n"
         "        \t            \texpected: \"a\"\n"
         "        \t            \tactual  : \"b\"\n"
         "        \t            \t\n"
         "        \t            \tDiff:\n"
         "        \t            \t--- Expected\n"
         "        \t            \t+++ Actual\n"
         "        \t            \t@@ -1 +1 @@\n"
         "        \t            \t-a\n"
         "        \t            \t+b\n"
         "        \tTest:       \tTestMessageArgument\n"
         "        \tMessages:   \tmsg 1\n"},
        {"TestTwoFailingChecks",
         {{"probe_test.go:151",
           [] {
               // Two checks in one case give two complete blocks, one straight after the other,
               // both with the name of the same test.
               return NotEqualFailure(std::string("LET n0 = (FOR x IN airports RETURN x)"),
                                      std::string("LET n0 = (FOR x IN airport RETURN x)"));
           },
           ""},
          {"probe_test.go:152",
           [] { return UnexpectedErrorMessage("non-existing entity referenced in return"); }, ""}},
         "    probe_test.go:151: \n"
         "        \tError Trace:\tprobe_test.go:151\n"
         "        \tError:      \tNot equal: \n"
         "        \t            \texpected: \"LET n0 = (FOR x IN airports RETURN x)\"\n"
         "        \t            \tactual  : \"LET n0 = (FOR x IN airport RETURN x)\"\n"
         "        \t            \t\n"
         "        \t            \tDiff:\n"
         "        \t            \t--- Expected\n"
         "        \t            \t+++ Actual\n"
         "        \t            \t@@ -1 +1 @@\n"
         "        \t            \t-LET n0 = (FOR x IN airports RETURN x)\n"
         "        \t            \t+LET n0 = (FOR x IN airport RETURN x)\n"
         "        \tTest:       \tTestTwoFailingChecks\n"
         "    probe_test.go:152: \n"
         "        \tError Trace:\tprobe_test.go:152\n"
         "        \tError:      \tReceived unexpected error:\n"
         "        \t            \tnon-existing entity referenced in return\n"
         "        \tTest:       \tTestTwoFailingChecks\n"},
    };
    for (const Row& row : rows) {
        // Declared inside the loop, so the blocks of one row are gathered without those of the row
        // before.
        std::string got;
        for (const Check& check : row.checks) {
            // The report is made first and decorated afterwards, since the decoration indents the
            // lines of the finished text.
            got += decorate(check.place, FailureReport(check.place, check.failure(), row.test, check.message));
        }
        EXPECT_EQ(got, row.want) << row.test;
    }
}

// The results are worked out while the table is built, and the loop only compares them. Rows that
// join several calls with && expect true, so one wrong answer among them fails the row.
TEST(Equal, Decision) {
    const std::optional<errors::Error> absent;
    const std::optional<errors::Error> present = errors::New("x");
    // A null text has to be told apart from an empty one without being read.
    const char* nullText = nullptr;
    // The kinds of text compare equal across their types, and an optional compares as the value it
    // holds, so optional 4 equals 4. Numbers get no such allowance: 4 and 4L differ. The strings
    // with an embedded zero byte are built with an explicit length of 3, as a plain literal would
    // end at the zero; they differ only in the byte after it, so a comparison that stopped there
    // would call them equal.
    struct Row {
        const char* name;
        bool got;
        bool want;
    } rows[] = {
        {"same texts of three kinds", ObjectsAreEqual(std::string("ab"), "ab") && ObjectsAreEqual(std::string_view("ab"), std::string("ab")), true},
        {"different texts", ObjectsAreEqual(std::string("ab"), std::string("ab ")), false},
        {"texts equal in bytes only", ObjectsAreEqual(std::string("a\0b", 3), std::string("a\0c", 3)), false},
        {"errors with one message", ObjectsAreEqual(errors::New("x"), present), true},
        {"errors with different messages", ObjectsAreEqual(errors::New("x"), errors::New("y")), false},
        {"error against absent error", ObjectsAreEqual(errors::New("x"), absent), false},
        {"absent against absent", ObjectsAreEqual(absent, std::nullopt) && ObjectsAreEqual(nullptr, absent) && ObjectsAreEqual(nullptr, std::nullopt), true},
        {"absent text against empty text", ObjectsAreEqual(nullText, ""), false},
        {"null pointer against absent", ObjectsAreEqual(static_cast<int*>(nullptr), nullptr), true},
        {"byte strings", ObjectsAreEqual(std::vector<std::byte>{std::byte{1}}, std::vector<std::byte>{std::byte{1}}), true},
        {"different byte strings", ObjectsAreEqual(std::vector<std::uint8_t>{1}, std::vector<std::uint8_t>{1, 0}), false},
        {"numbers of one type", ObjectsAreEqual(4, 2 + 2), true},
        {"numbers of different types", ObjectsAreEqual(4, 4L), false},
        {"text against number", ObjectsAreEqual("4", 4), false},
        {"optional number against number", ObjectsAreEqual(std::optional<int>(4), 4), true},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.name;
}

// The types are printed only when they differ, as in int(4) against long(4), and in that case
// there is no diff. Numbers of one type have no diff either; texts and lists do.
TEST(Equal, PrintedValuesAndDiffSection) {
    struct Row {
        const char* name;
        std::string got;
        std::string_view want;
    } rows[] = {
        {"texts differing only in a tab", NotEqualFailure(std::string("a b"), std::string("a\tb")),
         "Not equal: \n"
         "expected: \"a b\"\n"
         "actual  : \"a\\tb\"\n"
         "\n"
         "Diff:\n"
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -1 +1 @@\n"
         "-a b\n"
         "+a\tb\n"},
        {"numbers: no diff", NotEqualFailure(4, 5),
         "Not equal: \n"
         "expected: 4\n"
         "actual  : 5"},
        {"different types: no diff", NotEqualFailure(4, 4L),
         "Not equal: \n"
         "expected: int(4)\n"
         "actual  : long(4)"},
        {"text against number", NotEqualFailure("4", 4),
         "Not equal: \n"
         "expected: std::string(\"4\")\n"
         "actual  : int(4)"},
        {"absent against text", NotEqualFailure(std::nullopt, "x"),
         "Not equal: \n"
         "expected: <nil>(<nil>)\n"
         "actual  : std::string(\"x\")"},
        {"lists: diff of dumps", NotEqualFailure(std::vector<int>{1, 2}, std::vector<int>{1, 3}),
         "Not equal: \n"
         "expected: std::vector<int>{1, 2}\n"
         "actual  : std::vector<int>{1, 3}\n"
         "\n"
         "Diff:\n"
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -2,3 +2,3 @@\n"
         "  (int) 1,\n"
         "- (int) 2\n"
         "+ (int) 3\n"
         " }\n"},
        {"texts differing in a trailing line feed", NotEqualFailure(std::string("a"), std::string("a\n")),
         "Not equal: \n"
         "expected: \"a\"\n"
         "actual  : \"a\\n\"\n"
         "\n"
         "Diff:\n"
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -1 +1,2 @@\n"
         " a\n"
         "+\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.name;
}

TEST(Equal, LongValuesAreCut) {
    // The limit applies to the value as printed, quotes included, not to the text itself.
    const std::size_t limit = 65436;
    // Longer than the limit by enough that the cut falls well inside the letters.
    const std::string longText(70000, 'a');

    // The printed value: a quote and 65435 letters, then the mark.
    const std::string same = NotEqualFailure(longText, std::string("b"));
    // The closing quote lies beyond the cut, so the mark follows the last kept letter directly.
    const std::string wantLine = "expected: \"" + std::string(limit - 1, 'a') + "<... truncated>\n";
    EXPECT_NE(same.find(wantLine), std::string::npos);
    // Each side is cut on its own: the short one is printed in full.
    EXPECT_NE(same.find("actual  : \"b\"\n"), std::string::npos);
    // The diff still shows the whole line.
    EXPECT_NE(same.find("-" + longText + "\n"), std::string::npos);

    // Of a value of another type, the cut comes inside the type's parentheses.
    const std::string other = NotEqualFailure(longText, 1);
    // The type name and its parentheses do not count towards the limit, so the same number of
    // letters is kept as above, and the closing parenthesis comes after the mark.
    EXPECT_NE(other.find("expected: std::string(\"" + std::string(limit - 1, 'a') + "<... truncated>)\n"),
              std::string::npos);

    // Exactly at the limit nothing is cut.
    const std::string atLimit = NotEqualFailure(std::string(limit - 2, 'a'), std::string("b"));
    // 65434 letters and two quotes make exactly 65436 characters.
    EXPECT_EQ(atLimit.find("truncated"), std::string::npos);
}

// The column is as wide as the longest label with its colon. "Error Trace:" takes 12 characters,
// so "Error:" is followed by six blanks, and a further line of content is led in by 12 blanks
// between its two tabs.
TEST(LabeledOutput, AlignsOnTheLongestLabel) {
    struct Row {
        const char* name;
        // The fields are printed in the order given; the longest label sets the width wherever it
        // stands, as the row with "Messages" last shows.
        std::vector<LabeledContent> fields;
        std::string_view want;
    } rows[] = {
        {"further lines led in", {{"Error Trace", "x"}, {"Error", "a\nb"}},
         "\tError Trace:\tx\n"
         "\tError:      \ta\n"
         "\t            \tb\n"},
        {"a final line feed adds no line", {{"Test", "a\n"}}, "\tTest:\ta\n"},
        {"empty lines inside stay", {{"Error", "a\n\nb"}, {"Test", "T"}},
         "\tError:\ta\n"
         "\t      \t\n"
         "\t      \tb\n"
         "\tTest: \tT\n"},
        {"empty content", {{"Error", ""}, {"Messages", "m"}},
         "\tError:   \t\n"
         "\tMessages:\tm\n"},
        {"a carriage return stays in its line", {{"Error", "a\r\nb"}},
         "\tError:\ta\r\n"
         "\t      \tb\n"},
    };
    // A field with empty content still gets its line, so leaving a field out is up to the caller,
    // as FailureReport does with an empty message.
    for (const Row& row : rows) EXPECT_EQ(LabeledOutput(row.fields), row.want) << row.name;
}

// Without arguments the text is not treated as a format, which is what lets a percent sign
// through: "% s" in "100% sure" would otherwise be read as a conversion.
TEST(Messages, Formatting) {
    EXPECT_EQ(detail::MessageText("100% sure"), "100% sure");  // no arguments: as it stands
    EXPECT_EQ(detail::MessageText("case %s, row %d", "x", 3), "case x, row 3");
    // The leading line feed puts the first field on a line of its own below the place. The empty
    // message leaves no "Messages" line.
    EXPECT_EQ(FailureReport("f.cpp:1", "E", "TestX", ""),
              "\n"
              "\tError Trace:\tf.cpp:1\n"
              "\tError:      \tE\n"
              "\tTest:       \tTestX\n");
    // A format that does not fit its arguments still gives a message.
    EXPECT_NE(detail::MessageText("%d", "text").find("%d"), std::string::npos);
}

// The different ways of carrying an error come down to one optional text, in which nullopt means
// that there was no error.
TEST(NoError, MessageOfTheError) {
    EXPECT_EQ(detail::ErrorMessageOf(noError), std::nullopt);
    EXPECT_EQ(detail::ErrorMessageOf(std::optional(errors::New("bad"))), "bad");
    EXPECT_EQ(detail::ErrorMessageOf(errors::New("bare")), "bare");
    // An expected that holds a value counts as no error, whatever the value; only the error side
    // gives a message.
    EXPECT_EQ(detail::ErrorMessageOf(std::expected<int, errors::Error>(1)), std::nullopt);
    EXPECT_EQ(detail::ErrorMessageOf(std::expected<int, errors::Error>(std::unexpected(errors::New("e")))), "e");
    // The heading ends its own line, so the message, with all its lines, goes below it as further
    // lines of the "Error" field.
    EXPECT_EQ(UnexpectedErrorMessage("two\nlines"), "Received unexpected error:\ntwo\nlines");
}

// The checks themselves, recording into a case context.
TEST(Checks, RecordIntoTheCase) {
    // This test goes through Equal and NoError themselves, where the tests above call the
    // functions that build the text. The wanted output is written out in full and does not use
    // decorate(), so it also checks the indentation independently.
    T t("TestTwoFailingChecks");
    const std::optional<errors::Error> err = errors::New("non-existing entity referenced in return");
    // A check that holds returns true and records nothing. This is looked at before the failing
    // checks below, as their reports stay in the same output.
    EXPECT_TRUE(Equal(t, "same", std::string("same")));
    EXPECT_TRUE(NoError(t, noError));
    EXPECT_FALSE(t.Failed());
    EXPECT_EQ(t.Output(), "");

    // The report names the line of the check, so the expected number is taken from the line just
    // above it. The call has to stay on the very next line and on one line: anything put between
    // the two, even a comment, makes the numbers disagree.
    const auto first = std::to_string(__LINE__ + 1);
    const bool equal = Equal(t, std::string("LET n0 = (FOR x IN airports RETURN x)"), std::string("LET n0 = (FOR x IN airport RETURN x)"));
    // The same pairing for the second check, which likewise has to follow directly.
    const auto second = std::to_string(__LINE__ + 1);
    const bool held = NoError(t, err);
    EXPECT_FALSE(equal);
    EXPECT_FALSE(held);
    // A failed check only records and returns false. The case goes on, which is why the second
    // check could add its own report.
    EXPECT_TRUE(t.Failed());
    // Both blocks are there in the order of the calls. The place shows the bare file name without
    // directories, so the expected text does not depend on where the sources lie.
    EXPECT_EQ(t.Output(),
              "    assert_test.cpp:" + first + ": \n"
              "        \tError Trace:\tassert_test.cpp:" + first + "\n"
              "        \tError:      \tNot equal: \n"
              "        \t            \texpected: \"LET n0 = (FOR x IN airports RETURN x)\"\n"
              "        \t            \tactual  : \"LET n0 = (FOR x IN airport RETURN x)\"\n"
              "        \t            \t\n"
              "        \t            \tDiff:\n"
              "        \t            \t--- Expected\n"
              "        \t            \t+++ Actual\n"
              "        \t            \t@@ -1 +1 @@\n"
              "        \t            \t-LET n0 = (FOR x IN airports RETURN x)\n"
              "        \t            \t+LET n0 = (FOR x IN airport RETURN x)\n"
              "        \tTest:       \tTestTwoFailingChecks\n"
              "    assert_test.cpp:" + second + ": \n"
              "        \tError Trace:\tassert_test.cpp:" + second + "\n"
              "        \tError:      \tReceived unexpected error:\n"
              "        \t            \tnon-existing entity referenced in return\n"
              "        \tTest:       \tTestTwoFailingChecks\n");
}

// Arguments after the compared values are a format and its values, and end up in the "Messages"
// field. The first block matches the TestMessageArgument block in the table above except for its
// place.
TEST(Checks, MessagesAndTheirPlace) {
    T t("TestMessageArgument");
    // The check has to stay on the line directly below, as the number is worked out from this one.
    const auto line = std::to_string(__LINE__ + 1);
    EXPECT_FALSE(Equal(t, "a", "b", "msg %d", 1));
    EXPECT_EQ(t.Output(),
              "    assert_test.cpp:" + line + ": \n"
              "        \tError Trace:\tassert_test.cpp:" + line + "\n"
              "        \tError:      \tNot equal: \n"
              "        \t            \texpected: \"a\"\n"
              "        \t            \tactual  : \"b\"\n"
              "        \t            \t\n"
              "        \t            \tDiff:\n"
              "        \t            \t--- Expected\n"
              "        \t            \t+++ Actual\n"
              "        \t            \t@@ -1 +1 @@\n"
              "        \t            \t-a\n"
              "        \t            \t+b\n"
              "        \tTest:       \tTestMessageArgument\n"
              "        \tMessages:   \tmsg 1\n");

    // A fresh object under another name, so that the output compared below holds the NoError
    // report alone.
    T u("TestNoErrorMessage");
    // As above, nothing may come between this line and the check. The format is passed as a
    // std::string this time, and its argument as a literal.
    const auto place = std::to_string(__LINE__ + 1);
    EXPECT_FALSE(NoError(u, errors::New("bad"), std::string("while reading %s"), "x.json"));
    // The "Messages" field comes last here too, after "Test", and the column width stays at 12,
    // since "Messages:" is shorter than "Error Trace:".
    EXPECT_EQ(u.Output(),
              "    assert_test.cpp:" + place + ": \n"
              "        \tError Trace:\tassert_test.cpp:" + place + "\n"
              "        \tError:      \tReceived unexpected error:\n"
              "        \t            \tbad\n"
              "        \tTest:       \tTestNoErrorMessage\n"
              "        \tMessages:   \twhile reading x.json\n");
}

}  // namespace
}  // namespace testkit
