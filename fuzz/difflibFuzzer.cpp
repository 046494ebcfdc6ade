// Fuzz target: the line diff of the check reports on pairs of texts built
// from the fuzzer's bytes. Applying the hunks of the unified diff to the
// expected text must give the actual text; the diff is empty exactly when the
// two agree; the opcodes cover both sequences without gaps, and their equal
// steps join equal lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzzFail.h"
#include "testkit/difflib.h"

namespace {

namespace difflib = testkit::difflib;

// A text of lines drawn from a small alphabet, so that the two texts share
// many lines and the matcher has work to do; long ones pass the 200 lines
// past which frequent lines stop anchoring matches.
std::string alphabetText(FuzzedDataProvider& bytes, std::size_t lines) {
    static constexpr std::string_view alphabet[] = {"a", "b", "c", "", "\tFILTER x.a == 1 ", "LET n0 = (", "}"};
    std::string text;
    for (std::size_t i = 0; i < lines && bytes.remaining_bytes() > 0; ++i) {
        text += alphabet[bytes.ConsumeIntegralInRange<std::size_t>(0, std::size(alphabet) - 1)];
        text += '\n';
    }
    if (bytes.ConsumeBool() && !text.empty()) text.pop_back();
    return text;
}

std::optional<std::size_t> number(std::string_view& s) {
    std::size_t value = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') value = value * 10 + static_cast<std::size_t>(s[i++] - '0');
    if (i == 0) return std::nullopt;
    s.remove_prefix(i);
    return value;
}

// One range of a hunk header, "start" or "start,length", turned into the
// 0-based first line and the length: a length of 1 is left out, and a range
// of length 0 names the line before it.
std::optional<std::pair<std::size_t, std::size_t>> range(std::string_view& s) {
    auto start = number(s);
    if (!start) return std::nullopt;
    std::size_t length = 1;
    if (!s.empty() && s[0] == ',') {
        s.remove_prefix(1);
        const auto given = number(s);
        if (!given || *given == 1) return std::nullopt;  // 1 is never written out
        length = *given;
    }
    if (length == 0) return std::pair{*start, length};
    if (*start == 0) return std::nullopt;
    return std::pair{*start - 1, length};
}

// Applies the diff to a, or says why it cannot.
std::string apply(const std::vector<std::string>& a, std::string_view diff, bool headed, int context,
                  std::vector<std::string>& out) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < diff.size();) {
        const std::size_t end = diff.find('\n', start);
        if (end == std::string_view::npos) return "the diff does not end in a line feed";
        lines.push_back(diff.substr(start, end - start + 1));
        start = end + 1;
    }
    std::size_t at = 0;
    if (headed && !lines.empty()) {
        if (lines.size() < 2 || lines[0] != "--- Expected\n" || lines[1] != "+++ Actual\n") return "bad headers";
        at = 2;
    }
    std::size_t pos = 0;  // next unread line of a
    std::size_t hunks = 0;
    while (at < lines.size()) {
        std::string_view header = lines[at++];
        if (!header.starts_with("@@ -")) return "a hunk without its header";
        header.remove_prefix(4);
        const auto from = range(header);
        if (!from || !header.starts_with(" +")) return "a bad range in a hunk header";
        header.remove_prefix(2);
        const auto to = range(header);
        if (!to || header != " @@\n") return "a bad range in a hunk header";
        if (from->first < pos || from->first > a.size()) return "hunks that overlap or point past the text";
        // Hunks split only at a run of equal lines longer than both contexts.
        if (hunks++ > 0 && from->first == pos) return "two hunks that touch";
        while (pos < from->first) out.push_back(a[pos++]);
        if (out.size() != to->first) return "a hunk whose new range starts elsewhere";
        std::size_t removed = 0;
        std::size_t added = 0;
        std::size_t leading = 0;
        std::size_t trailing = 0;
        bool changed = false;
        while (at < lines.size() && !lines[at].starts_with("@@")) {
            const std::string_view line = lines[at++];
            const std::string body(line.substr(1));
            if (line[0] == ' ' || line[0] == '-') {
                if (pos == a.size() || a[pos] != body) return "a hunk line that is not the expected text's";
                ++pos;
                ++removed;
                if (line[0] == ' ') {
                    out.push_back(body);
                    ++added;
                    ++(changed ? trailing : leading);
                } else {
                    changed = true;
                    trailing = 0;
                }
            } else if (line[0] == '+') {
                out.push_back(body);
                ++added;
                changed = true;
                trailing = 0;
            } else {
                return "a hunk line with no tag";
            }
        }
        if (!changed) return "a hunk without a change";
        if (leading > static_cast<std::size_t>(context) || trailing > static_cast<std::size_t>(context))
            return "more context than asked for";
        if (removed != from->second || added != to->second) return "a hunk whose lengths do not match its header";
    }
    while (pos < a.size()) out.push_back(a[pos++]);
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider bytes(data, size);
    const int context = bytes.ConsumeIntegralInRange<int>(0, 7) < 6 ? 1 : bytes.ConsumeIntegralInRange<int>(0, 3);
    const bool headed = bytes.ConsumeBool();
    std::string expected;
    std::string actual;
    if (bytes.ConsumeBool()) {
        const std::size_t lines = bytes.ConsumeIntegralInRange<std::size_t>(0, 15) == 0 ? 400 : 24;
        expected = alphabetText(bytes, lines);
        actual = alphabetText(bytes, lines);
    } else {
        expected = bytes.ConsumeRandomLengthString(512);
        actual = bytes.ConsumeRemainingBytesAsString();
    }
    const std::string input = "expected: " + expected + "\nactual: " + actual;

    difflib::UnifiedDiff diff;
    diff.A = difflib::SplitLines(expected);
    diff.B = difflib::SplitLines(actual);
    if (headed) {
        diff.FromFile = "Expected";
        diff.ToFile = "Actual";
    }
    diff.Context = context;
    const std::string text = difflib::GetUnifiedDiffString(diff);
    if (text.empty() != (diff.A == diff.B)) fuzzkit::Fail("the diff is empty though the texts differ, or not empty though they agree", input);

    std::vector<std::string> patched;
    if (const std::string fault = apply(diff.A, text, headed, context, patched); !fault.empty())
        fuzzkit::Fail(fault + "\ndiff:\n" + text, input);
    if (patched != diff.B) fuzzkit::Fail("the patched text is not the actual text\ndiff:\n" + text, input);

    difflib::SequenceMatcher matcher(diff.A, diff.B);
    std::size_t i = 0;
    std::size_t j = 0;
    for (const difflib::OpCode& op : matcher.GetOpCodes()) {
        if (op.I1 != i || op.J1 != j || op.I2 < op.I1 || op.J2 < op.J1) fuzzkit::Fail("opcodes with a gap", input);
        if (op.Tag == 'e') {
            if (op.I2 - op.I1 != op.J2 - op.J1) fuzzkit::Fail("an equal step of two lengths", input);
            for (std::size_t k = 0; k < op.I2 - op.I1; ++k) {
                if (diff.A[op.I1 + k] != diff.B[op.J1 + k]) fuzzkit::Fail("an equal step over different lines", input);
            }
        }
        i = op.I2;
        j = op.J2;
    }
    if (i != diff.A.size() || j != diff.B.size()) fuzzkit::Fail("opcodes that stop short", input);
    return 0;
}
