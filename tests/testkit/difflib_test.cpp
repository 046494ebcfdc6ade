// The line diff: the sequence matcher on small sequences worked out by hand,
// line splitting, hunk grouping and headers, and a long input.
#include "testkit/difflib.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace testkit::difflib {
namespace {

// One element per character: "abc" gives "a", "b", "c".
std::vector<std::string> chars(std::string_view s) {
    std::vector<std::string> out;
    for (char c : s) out.emplace_back(1, c);
    return out;
}

// n distinct lines "l0".."l(n-1)", with "x" at the given positions.
std::vector<std::string> linesWithX(std::size_t n, std::vector<std::size_t> xs) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("l" + std::to_string(i));
    // Positions must be below n, since the indexing is unchecked. No numbered line equals "x", so
    // x is the only line that can repeat.
    for (std::size_t x : xs) out[x] = "x";
    return out;
}

std::string unified(std::string_view a, std::string_view b, int context = 1) {
    UnifiedDiff diff;
    diff.A = SplitLines(a);
    diff.B = SplitLines(b);
    diff.FromFile = "Expected";
    diff.ToFile = "Actual";
    diff.Context = context;
    return GetUnifiedDiffString(diff);
}

// A Match holds the start in a, the start in b and the length. In the first row b[4] is the space,
// so all five elements of a match from there.
TEST(SequenceMatcher, LongestMatchTieBreaking) {
    struct Row {
        std::string_view a, b;
        Match want;
    } rows[] = {
        // The whole of a, though "abcd" also starts at b[0]: five beats four.
        {" abcd", "abcd abcd", {0, 4, 5}},
        // "ab" twice in a: the earlier one.
        {"abxab", "ab", {0, 0, 2}},
        // "ab" twice in b: the earlier one.
        {"ab", "abab", {0, 0, 2}},
        // Two one-element matches: earliest in a wins over earliest in b.
        {"ab", "ba", {0, 1, 1}},
        {"abc", "xyz", {0, 0, 0}},
    };
    for (const Row& row : rows) {
        const auto a = chars(row.a), b = chars(row.b);
        SequenceMatcher m(a, b);
        EXPECT_EQ(m.FindLongestMatch(0, a.size(), 0, b.size()), row.want) << row.a << " / " << row.b;
    }
}

TEST(SequenceMatcher, LongestMatchInsideRanges) {
    const auto a = chars("abcabc"), b = chars("xabc");
    SequenceMatcher m(a, b);
    // Starting at a[1] cuts off the first "abc"; the second lies at a[3] and matches b[1]. Results
    // count from the start of the sequences, not of the ranges.
    EXPECT_EQ(m.FindLongestMatch(1, 6, 0, 4), (Match{3, 1, 3}));
    EXPECT_EQ(m.FindLongestMatch(0, 6, 2, 4), (Match{1, 2, 2}));
}

// Side a is the single line x, so a match can only start at an x in b. With x no longer an anchor,
// the last row finds nothing.
TEST(SequenceMatcher, PopularLinesOfLongSides) {
    struct Row {
        const char* name;
        std::vector<std::string> b;
        Match want;
    } rows[] = {
        // Below 200 lines nothing is popular.
        {"199 lines, x 4 times", linesWithX(199, {10, 20, 30, 40}), {0, 10, 1}},
        // 200 lines: x may occur 200/100 + 1 = 3 times and stay an anchor...
        {"200 lines, x 3 times", linesWithX(200, {10, 20, 30}), {0, 10, 1}},
        // ...but not 4 times.
        {"200 lines, x 4 times", linesWithX(200, {10, 20, 30, 40}), {0, 0, 0}},
    };
    const std::vector<std::string> a = {"x"};
    for (const Row& row : rows) {
        SequenceMatcher m(a, row.b);
        EXPECT_EQ(m.FindLongestMatch(0, a.size(), 0, row.b.size()), row.want) << row.name;
    }

    // A popular line anchors nothing, but a match grows over it.
    const std::vector<std::string> b = linesWithX(200, {1, 2, 3, 4});
    // b begins l0, x, x, x, x, so x is too frequent to anchor. l0 occurs once and anchors at the
    // front, and growing that match by one takes in x.
    const std::vector<std::string> a2 = {"l0", "x"};
    SequenceMatcher m(a2, b);
    EXPECT_EQ(m.FindLongestMatch(0, a2.size(), 0, b.size()), (Match{0, 0, 2}));
}

// The list ends with a block of length 0 at the ends of both sides, even when both are empty. In
// "ab" against "ba" the match of a reaches the end of b, so nothing is left there for the second
// element of a to match.
TEST(SequenceMatcher, MatchingBlocks) {
    struct Row {
        std::string_view a, b;
        std::vector<Match> want;
    } rows[] = {
        {"abxcd", "abcd", {{0, 0, 2}, {3, 2, 2}, {5, 4, 0}}},
        {"qabxcd", "abycdf", {{1, 0, 2}, {4, 3, 2}, {6, 6, 0}}},
        {"ab", "ba", {{0, 1, 1}, {2, 2, 0}}},
        {"abcab", "abcab", {{0, 0, 5}, {5, 5, 0}}},
        {"", "", {{0, 0, 0}}},
        {"abc", "", {{3, 0, 0}}},
    };
    for (const Row& row : rows) {
        const auto a = chars(row.a), b = chars(row.b);
        SequenceMatcher m(a, b);
        EXPECT_EQ(m.GetMatchingBlocks(), row.want) << row.a << " / " << row.b;
    }
}

// An op code is a tag, a half-open range in a and one in b. The codes fill the gaps between
// matching blocks: {1, 0, 2} and {4, 3, 2} leave a[0..1) to delete, a[3..4) to replace by b[2..3)
// and b[5..6) to insert. Each code starts where the one before it ended.
TEST(SequenceMatcher, OpCodes) {
    struct Row {
        std::string_view a, b;
        std::vector<OpCode> want;
    } rows[] = {
        {"qabxcd",
         "abycdf",
         {{'d', 0, 1, 0, 0}, {'e', 1, 3, 0, 2}, {'r', 3, 4, 2, 3}, {'e', 4, 6, 3, 5}, {'i', 6, 6, 5, 6}}},
        {"ab", "ba", {{'i', 0, 0, 0, 1}, {'e', 0, 1, 1, 2}, {'d', 1, 2, 2, 2}}},
        {"abc", "abc", {{'e', 0, 3, 0, 3}}},
        {"abc", "xyz", {{'r', 0, 3, 0, 3}}},
        {"", "", {}},
    };
    for (const Row& row : rows) {
        const auto a = chars(row.a), b = chars(row.b);
        SequenceMatcher m(a, b);
        EXPECT_EQ(m.GetOpCodes(), row.want) << row.a << " / " << row.b;
    }
}

// The argument 1 is the number of equal elements kept on each side of a change, so a run of two
// still joins two changes. In the first row the run is 3, 4, 5: 3 closes the first group, 5 opens
// the second and 4 is in neither.
TEST(SequenceMatcher, GroupedOpCodes) {
    struct Row {
        std::string_view a, b;
        std::vector<std::vector<OpCode>> want;
    } rows[] = {
        // Three equal elements between changes: two groups, trimmed ends.
        {"1234567",
         "1B345F7",
         {{{'e', 0, 1, 0, 1}, {'r', 1, 2, 1, 2}, {'e', 2, 3, 2, 3}},
          {{'e', 4, 5, 4, 5}, {'r', 5, 6, 5, 6}, {'e', 6, 7, 6, 7}}}},
        // Two equal elements between changes: one group.
        {"123456",
         "1B34E6",
         {{{'e', 0, 1, 0, 1}, {'r', 1, 2, 1, 2}, {'e', 2, 4, 2, 4}, {'r', 4, 5, 4, 5}, {'e', 5, 6, 5, 6}}}},
        {"abc", "abc", {}},
        // Nothing at all still compares as one equal element: no group.
        {"", "", {}},
    };
    for (const Row& row : rows) {
        const auto a = chars(row.a), b = chars(row.b);
        SequenceMatcher m(a, b);
        EXPECT_EQ(m.GetGroupedOpCodes(1), row.want) << row.a << " / " << row.b;
    }
}

// A text with k line feeds gives k + 1 pieces, so a final feed adds a last piece of just "\n".
// That is what lets a diff tell "a" from "a\n".
TEST(SplitLines, KeepsLineFeedsAndEndsTheLastPiece) {
    struct Row {
        std::string_view text;
        std::vector<std::string> want;
    } rows[] = {
        {"", {"\n"}},
        {"a", {"a\n"}},
        {"a\n", {"a\n", "\n"}},
        {"a\nb", {"a\n", "b\n"}},
        {"\n\n", {"\n", "\n", "\n"}},
        {"a\r\nb", {"a\r\n", "b\n"}},  // a carriage return stays with its line
    };
    for (const Row& row : rows) EXPECT_EQ(SplitLines(row.text), row.want) << testing::PrintToString(row.text);
}

// Line numbers in a hunk header count from 1, and a length of 1 is left out: one line against two
// reads @@ -1 +1,2 @@. Equal texts give an empty string, without even the name lines.
TEST(UnifiedDiff, Hunks) {
    struct Row {
        const char* name;
        std::string_view a, b;
        std::string want;
    } rows[] = {
        {"equal texts", "a\nb", "a\nb", ""},
        {"one line each", "a", "b",
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -1 +1 @@\n"
         "-a\n"
         "+b\n"},
        {"changes far apart", "1\n2\n3\n4\n5\n6\n7", "1\nB\n3\n4\n5\nF\n7",
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -1,3 +1,3 @@\n"
         " 1\n"
         "-2\n"
         "+B\n"
         " 3\n"
         "@@ -5,3 +5,3 @@\n"
         " 5\n"
         "-6\n"
         "+F\n"
         " 7\n"},
        {"changes close together", "1\n2\n3\n4\n5\n6", "1\nB\n3\n4\nE\n6",
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -1,6 +1,6 @@\n"
         " 1\n"
         "-2\n"
         "+B\n"
         " 3\n"
         " 4\n"
         "-5\n"
         "+E\n"
         " 6\n"},
        {"replaced lines: all minus lines first", "1\n2\n3\n4", "1\nx\ny\n4",
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -1,4 +1,4 @@\n"
         " 1\n"
         "-2\n"
         "-3\n"
         "+x\n"
         "+y\n"
         " 4\n"},
        {"a line inserted at the front", "b", "a\nb",
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -1 +1,2 @@\n"
         "+a\n"
         " b\n"},
        {"a final line feed added", "a", "a\n",
         "--- Expected\n"
         "+++ Actual\n"
         "@@ -1 +1,2 @@\n"
         " a\n"
         "+\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(unified(row.a, row.b), row.want) << row.name;
}

TEST(UnifiedDiff, EmptyRangeNamesTheLineBefore) {
    EXPECT_EQ(unified("a\nb", "a\nc\nb", 0),
              "--- Expected\n"
              "+++ Actual\n"
              "@@ -1,0 +2 @@\n"
              "+c\n");
    EXPECT_EQ(unified("a\nc\nb", "a\nb", 0),
              "--- Expected\n"
              "+++ Actual\n"
              "@@ -2 +1,0 @@\n"
              "-c\n");
}

TEST(UnifiedDiff, HeadersOnlyWithNames) {
    UnifiedDiff diff;
    diff.A = SplitLines("a");
    diff.B = SplitLines("b");
    diff.Context = 1;
    EXPECT_EQ(GetUnifiedDiffString(diff), "@@ -1 +1 @@\n-a\n+b\n");
}

TEST(UnifiedDiff, HundredThousandLinesAgainstOneChange) {
    std::string a, b;
    for (int i = 0; i < 100000; ++i) {
        const std::string line = "line " + std::to_string(i);
        // The feed goes before every line but the first, so neither text ends in one and no empty
        // last piece arises.
        if (i > 0) {
            a += '\n';
            b += '\n';
        }
        a += line;
        b += i == 50000 ? std::string("changed") : line;
    }
    EXPECT_EQ(unified(a, b),
              "--- Expected\n"
              "+++ Actual\n"
              "@@ -50000,3 +50000,3 @@\n"
              " line 49999\n"
              "-line 50000\n"
              "+changed\n"
              " line 50001\n");
}

}  // namespace
}  // namespace testkit::difflib
