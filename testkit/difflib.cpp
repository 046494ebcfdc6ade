#include "testkit/difflib.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

namespace testkit::difflib {

SequenceMatcher::SequenceMatcher(const std::vector<std::string>& a, const std::vector<std::string>& b)
    : a_(a), b_(b) {
    for (std::size_t j = 0; j < b_.size(); ++j) b2j_[b_[j]].push_back(j);

    // Popular elements of a long B would anchor many short, meaningless
    // matches; they anchor none.
    const std::size_t n = b_.size();
    if (n >= 200) {
        const std::size_t ntest = n / 100 + 1;
        std::erase_if(b2j_, [ntest](const auto& entry) { return entry.second.size() > ntest; });
    }
}

Match SequenceMatcher::FindLongestMatch(std::size_t alo, std::size_t ahi, std::size_t blo,
                                        std::size_t bhi) const {
    std::size_t besti = alo;
    std::size_t bestj = blo;
    std::size_t bestsize = 0;

    // j2len holds, for every j, the length of the longest match that ends
    // with a[i-1] and b[j]. Both it and newj2len are kept sorted by j, since
    // b2j lists positions in ascending order, so the look-up of j-1 walks
    // the previous row once instead of hashing.
    std::vector<std::pair<std::size_t, std::size_t>> j2len;
    std::vector<std::pair<std::size_t, std::size_t>> newj2len;
    for (std::size_t i = alo; i < ahi; ++i) {
        newj2len.clear();
        auto found = b2j_.find(a_[i]);
        if (found != b2j_.end()) {
            std::size_t prev = 0;  // cursor into j2len
            for (std::size_t j : found->second) {
                if (j < blo) continue;
                if (j >= bhi) break;
                std::size_t k = 1;
                if (j > 0) {
                    while (prev < j2len.size() && j2len[prev].first < j - 1) ++prev;
                    if (prev < j2len.size() && j2len[prev].first == j - 1) k = j2len[prev].second + 1;
                }
                newj2len.emplace_back(j, k);
                if (k > bestsize) {
                    besti = i + 1 - k;
                    bestj = j + 1 - k;
                    bestsize = k;
                }
            }
        }
        std::swap(j2len, newj2len);
    }

    // Grow the match over equal elements on both ends; popular elements are
    // no anchors but may be part of a match. No element is junk otherwise,
    // so the matching's second pass over junk elements has nothing to add.
    while (besti > alo && bestj > blo && a_[besti - 1] == b_[bestj - 1]) {
        --besti;
        --bestj;
        ++bestsize;
    }
    while (besti + bestsize < ahi && bestj + bestsize < bhi && a_[besti + bestsize] == b_[bestj + bestsize]) {
        ++bestsize;
    }
    return Match{besti, bestj, bestsize};
}

const std::vector<Match>& SequenceMatcher::GetMatchingBlocks() {
    if (haveMatchingBlocks_) return matchingBlocks_;

    // Ranges still to search, handled with an explicit stack so that long
    // inputs cannot overflow the call stack; the blocks are sorted after.
    struct Range {
        std::size_t alo, ahi, blo, bhi;
    };
    std::vector<Range> stack{{0, a_.size(), 0, b_.size()}};
    std::vector<Match> matched;
    while (!stack.empty()) {
        const Range r = stack.back();
        stack.pop_back();
        const Match m = FindLongestMatch(r.alo, r.ahi, r.blo, r.bhi);
        if (m.Size == 0) continue;
        matched.push_back(m);
        if (r.alo < m.A && r.blo < m.B) stack.push_back({r.alo, m.A, r.blo, m.B});
        if (m.A + m.Size < r.ahi && m.B + m.Size < r.bhi) {
            stack.push_back({m.A + m.Size, r.ahi, m.B + m.Size, r.bhi});
        }
    }
    std::sort(matched.begin(), matched.end(), [](const Match& x, const Match& y) {
        return std::tie(x.A, x.B, x.Size) < std::tie(y.A, y.B, y.Size);
    });

    // Join blocks that touch: a[i1..i1+k1) and the next block that starts
    // right where it ends.
    std::size_t i1 = 0, j1 = 0, k1 = 0;
    for (const Match& m : matched) {
        if (i1 + k1 == m.A && j1 + k1 == m.B) {
            k1 += m.Size;
        } else {
            if (k1 > 0) matchingBlocks_.push_back({i1, j1, k1});
            i1 = m.A;
            j1 = m.B;
            k1 = m.Size;
        }
    }
    if (k1 > 0) matchingBlocks_.push_back({i1, j1, k1});
    matchingBlocks_.push_back({a_.size(), b_.size(), 0});
    haveMatchingBlocks_ = true;
    return matchingBlocks_;
}

const std::vector<OpCode>& SequenceMatcher::GetOpCodes() {
    if (haveOpCodes_) return opCodes_;
    std::size_t i = 0, j = 0;
    for (const Match& m : GetMatchingBlocks()) {
        // a[..i) and b[..j) are accounted for; the gap before the block
        // becomes one step, the block itself an equal step.
        char tag = 0;
        if (i < m.A && j < m.B) {
            tag = 'r';
        } else if (i < m.A) {
            tag = 'd';
        } else if (j < m.B) {
            tag = 'i';
        }
        if (tag != 0) opCodes_.push_back({tag, i, m.A, j, m.B});
        i = m.A + m.Size;
        j = m.B + m.Size;
        if (m.Size > 0) opCodes_.push_back({'e', m.A, i, m.B, j});
    }
    haveOpCodes_ = true;
    return opCodes_;
}

std::vector<std::vector<OpCode>> SequenceMatcher::GetGroupedOpCodes(int n) {
    const std::size_t context = n < 0 ? 3 : static_cast<std::size_t>(n);
    std::vector<OpCode> codes = GetOpCodes();
    if (codes.empty()) codes.push_back({'e', 0, 1, 0, 1});

    // Trim equal runs at either end down to the context.
    if (OpCode& c = codes.front(); c.Tag == 'e') {
        c.I1 = std::max(c.I1, c.I2 > context ? c.I2 - context : 0);
        c.J1 = std::max(c.J1, c.J2 > context ? c.J2 - context : 0);
    }
    if (OpCode& c = codes.back(); c.Tag == 'e') {
        c.I2 = std::min(c.I2, c.I1 + context);
        c.J2 = std::min(c.J2, c.J1 + context);
    }

    const std::size_t twice = context + context;
    std::vector<std::vector<OpCode>> groups;
    std::vector<OpCode> group;
    for (OpCode c : codes) {
        // A long equal run ends the group with its first lines and starts
        // the next one with its last lines.
        if (c.Tag == 'e' && c.I2 - c.I1 > twice) {
            group.push_back({c.Tag, c.I1, std::min(c.I2, c.I1 + context), c.J1, std::min(c.J2, c.J1 + context)});
            groups.push_back(std::move(group));
            group.clear();
            c.I1 = std::max(c.I1, c.I2 - context);
            c.J1 = std::max(c.J1, c.J2 - context);
        }
        group.push_back(c);
    }
    if (!group.empty() && !(group.size() == 1 && group.front().Tag == 'e')) groups.push_back(std::move(group));
    return groups;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n', start)) {
        lines.emplace_back(text.substr(start, feed + 1 - start));
        start = feed + 1;
    }
    lines.emplace_back(text.substr(start));
    lines.back() += '\n';
    return lines;
}

namespace {

// A hunk range: the first line (counting from 1) alone for one line, else
// first line and count; an empty range starts at the line before it.
std::string formatRangeUnified(std::size_t start, std::size_t stop) {
    std::size_t beginning = start + 1;
    const std::size_t length = stop - start;
    if (length == 1) return fmt::format("{}", beginning);
    if (length == 0) beginning -= 1;
    return fmt::format("{},{}", beginning, length);
}

}  // namespace

std::string GetUnifiedDiffString(const UnifiedDiff& diff) {
    const std::string_view eol = diff.Eol.empty() ? std::string_view("\n") : std::string_view(diff.Eol);
    std::string out;
    bool started = false;
    SequenceMatcher matcher(diff.A, diff.B);
    for (const std::vector<OpCode>& group : matcher.GetGroupedOpCodes(diff.Context)) {
        if (!started) {
            started = true;
            const std::string fromDate = diff.FromDate.empty() ? "" : "\t" + diff.FromDate;
            const std::string toDate = diff.ToDate.empty() ? "" : "\t" + diff.ToDate;
            if (!diff.FromFile.empty() || !diff.ToFile.empty()) {
                out += fmt::format("--- {}{}{}", diff.FromFile, fromDate, eol);
                out += fmt::format("+++ {}{}{}", diff.ToFile, toDate, eol);
            }
        }
        const OpCode& first = group.front();
        const OpCode& last = group.back();
        out += fmt::format("@@ -{} +{} @@{}", formatRangeUnified(first.I1, last.I2),
                           formatRangeUnified(first.J1, last.J2), eol);
        for (const OpCode& c : group) {
            if (c.Tag == 'e') {
                for (std::size_t i = c.I1; i < c.I2; ++i) (out += ' ') += diff.A[i];
                continue;
            }
            if (c.Tag == 'r' || c.Tag == 'd') {
                for (std::size_t i = c.I1; i < c.I2; ++i) (out += '-') += diff.A[i];
            }
            if (c.Tag == 'r' || c.Tag == 'i') {
                for (std::size_t j = c.J1; j < c.J2; ++j) (out += '+') += diff.B[j];
            }
        }
    }
    return out;
}

}  // namespace testkit::difflib
