// difflib: line diffs by the longest-matching-block method (Ratcliff and
// Obershelp), in four layers: the longest match of two ranges, the matching
// blocks of the whole sequences, the opcodes that turn one sequence into the
// other, and the opcodes grouped into hunks. The unified diff only formats
// the groups.
//
//   testkit::difflib::UnifiedDiff lines;
//   lines.A = testkit::difflib::SplitLines("a\nb\nc");
//   lines.B = testkit::difflib::SplitLines("a\nB\nc");
//   lines.FromFile = "Expected";
//   lines.ToFile = "Actual";
//   lines.Context = 1;
//   std::string diff = testkit::difflib::GetUnifiedDiffString(lines);
//   // "--- Expected\n+++ Actual\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"
//
// Tie-breaking is part of the contract: of several longest matches the one
// that starts earliest in A wins, then the one that starts earliest in B.
// When B has 200 elements or more, elements that occur in B more than
// (len(B) / 100 + 1) times are popular and serve as no anchor of a match,
// though a match may still grow over them.
//
// A SequenceMatcher keeps views of the sequences it is given: they must
// outlive it. It is not safe to share between threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace testkit::difflib {

// A run of Size equal elements: A[A..A+Size) equals B[B..B+Size).
struct Match {
    std::size_t A = 0;
    std::size_t B = 0;
    std::size_t Size = 0;

    friend bool operator==(const Match&, const Match&) = default;
};

// One step that turns A[I1..I2) into B[J1..J2): 'r' replace, 'd' delete,
// 'i' insert, 'e' equal.
struct OpCode {
    char Tag = 0;
    std::size_t I1 = 0;
    std::size_t I2 = 0;
    std::size_t J1 = 0;
    std::size_t J2 = 0;

    friend bool operator==(const OpCode&, const OpCode&) = default;
};

class SequenceMatcher {
public:
    SequenceMatcher(const std::vector<std::string>& a, const std::vector<std::string>& b);

    // The longest matching block inside A[alo..ahi) and B[blo..bhi), by the
    // tie-breaking above; Size 0 when the ranges share no anchor.
    [[nodiscard]] Match FindLongestMatch(std::size_t alo, std::size_t ahi, std::size_t blo,
                                         std::size_t bhi) const;

    // The matching blocks in increasing order, adjacent blocks joined, ended
    // by the sentinel {len(A), len(B), 0}.
    [[nodiscard]] const std::vector<Match>& GetMatchingBlocks();

    // The steps from A to B, covering both sequences without gaps.
    [[nodiscard]] const std::vector<OpCode>& GetOpCodes();

    // The opcodes cut into hunks with n elements of context on each side;
    // runs of more than 2n equal elements split hunks. No group when A and
    // B are equal.
    [[nodiscard]] std::vector<std::vector<OpCode>> GetGroupedOpCodes(int n);

private:
    const std::vector<std::string>& a_;
    const std::vector<std::string>& b_;
    // Positions of each anchor element in B, ascending; popular elements are
    // left out.
    std::unordered_map<std::string_view, std::vector<std::size_t>> b2j_;
    std::vector<Match> matchingBlocks_;
    bool haveMatchingBlocks_ = false;
    std::vector<OpCode> opCodes_;
    bool haveOpCodes_ = false;
};

// Splits text after every line feed, each line keeping its line feed; the
// last piece gets a line feed appended, so "a\n" gives "a\n" and "\n".
[[nodiscard]] std::vector<std::string> SplitLines(std::string_view text);

// Two sequences of lines, each ending in a line feed, and how to head them.
struct UnifiedDiff {
    std::vector<std::string> A;
    std::vector<std::string> B;
    std::string FromFile;
    std::string FromDate;
    std::string ToFile;
    std::string ToDate;
    std::string Eol;  // ends header lines; empty means "\n"
    int Context = 3;
};

// The unified diff of A and B: "--- FromFile" and "+++ ToFile" before the
// first hunk (when a name is given), then every hunk with its "@@ -r +r @@"
// header. Empty when A and B are equal.
[[nodiscard]] std::string GetUnifiedDiffString(const UnifiedDiff& diff);

}  // namespace testkit::difflib
