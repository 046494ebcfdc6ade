/*
 * Turns an option's pattern text into compiled RE2 expressions and tests names against them. The
 * text is split into alternatives and their elements, then each element in turn is rewritten and
 * compiled, and the first refusal abandons the whole matcher with a message saying where it
 * occurred. CompilePattern and PartialMatch also work on their own, on one unsplit pattern.
 */
#include "testkit/match.h"

#include <utility>

#include <re2/re2.h>

#include <fmt/format.h>

#include "testkit/quote.h"

namespace testkit::detail {

namespace {

// The reason for a refused pattern, in the words users of these test
// programs know from their regular expression syntax.
std::string_view reason(RE2::ErrorCode code) {
    switch (code) {
        case RE2::ErrorBadEscape: return "invalid escape sequence";
        case RE2::ErrorBadCharClass: return "invalid character class";
        case RE2::ErrorBadCharRange: return "invalid character class range";
        case RE2::ErrorMissingBracket: return "missing closing ]";
        case RE2::ErrorMissingParen: return "missing closing )";
        case RE2::ErrorUnexpectedParen: return "unexpected )";
        case RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
        case RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
        case RE2::ErrorRepeatSize: return "invalid repeat count";
        case RE2::ErrorRepeatOp: return "invalid nested repetition operator";
        case RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
        case RE2::ErrorBadUTF8: return "invalid UTF-8";
        case RE2::ErrorBadNamedCapture: return "invalid named capture";
        case RE2::ErrorPatternTooLarge: return "expression too large";
        // An empty reason makes CompilePattern fall back on RE2's own error text.
        default: return {};
    }
}

// The pattern split into alternatives of "/"-separated elements. A
// backslash escapes the next byte; an unmatched "]" is an ordinary byte.
std::vector<std::vector<std::string_view>> split(std::string_view s) {
    // The views point into the caller's text, so they must not outlive it. As an example, "a/b|c"
    // gives {{a, b}, {c}}.
    std::vector<std::vector<std::string_view>> alternatives;
    std::vector<std::string_view> elements;
    int brackets = 0;
    int parens = 0;
    for (std::size_t i = 0; i < s.size();) {
        switch (s[i]) {
            case '[': ++brackets; break;
            case ']':
                if (--brackets < 0) brackets = 0;
                break;
            case '(':
                if (brackets == 0) ++parens;
                break;
            case ')':
                // Unlike brackets, this count may drop below zero. While it is negative,
                // separators do not split, and the stray ")" stays in its element for RE2 to
                // refuse.
                if (brackets == 0) --parens;
                break;
            // Together with the increment after the switch this passes two bytes, so "a\/b" stays
            // one element. A trailing backslash moves i past the end, which ends the loop and
            // leaves the backslash in the last element for RE2 to refuse.
            case '\\': ++i; break;
            case '/':
            case '|':
                if (brackets == 0 && parens == 0) {
                    elements.push_back(s.substr(0, i));
                    if (s[i] == '|') alternatives.push_back(std::exchange(elements, {}));
                    // The scan restarts on the first byte after the separator; continue skips the
                    // increment, which would otherwise pass over that byte.
                    s.remove_prefix(i + 1);
                    i = 0;
                    continue;
                }
                break;
            default: break;
        }
        ++i;
    }
    elements.push_back(s);
    alternatives.push_back(std::move(elements));
    return alternatives;
}

}  // namespace

std::string Rewrite(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, the bytes of non-ASCII UTF-8 characters are negative; the c >= 0
        // test below keeps them from being taken for control characters.
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            out += '_';
        } else if ((c >= 0 && c < 0x20) || c == 0x7F) {
            // For byte 0x01 Quote returns six characters, the escape \x01 between double quotes;
            // the append drops the first and last and keeps the other four.
            const std::string quoted = Quote(std::string_view(&c, 1));
            out.append(quoted, 1, quoted.size() - 2);
        } else {
            out += c;
        }
    }
    return out;
}

std::expected<std::shared_ptr<const re2::RE2>, std::string> CompilePattern(std::string_view pattern) {
    RE2::Options options;
    // The caller gets the error as a value, so RE2 need not log it as well.
    options.set_log_errors(false);
    auto compiled = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (compiled->ok()) return compiled;
    const std::string_view why = reason(compiled->error_code());
    if (why.empty()) return std::unexpected("error parsing regexp: " + compiled->error());
    return std::unexpected(fmt::format("error parsing regexp: {}: `{}`", why, compiled->error_arg()));
}

bool PartialMatch(const re2::RE2& pattern, std::string_view text) {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

std::expected<Matcher, std::string> Matcher::New(std::string_view patterns, std::string_view optionName) {
    Matcher matcher;
    if (patterns.empty()) return matcher;
    const auto alternatives = split(patterns);
    for (std::size_t a = 0; a < alternatives.size(); ++a) {
        std::vector<std::shared_ptr<const RE2>> compiled;
        for (std::size_t e = 0; e < alternatives[a].size(); ++e) {
            const std::string element = Rewrite(alternatives[a][e]);
            auto re = CompilePattern(element);
            if (!re) {
                // Both indexes count from zero: "a|(" for -test.run is reported as alternation 1
                // of element 0 of -test.run.
                std::string where = fmt::format("element {} of {} ({}): {}", e, optionName, Quote(element), re.error());
                if (alternatives.size() > 1) where = fmt::format("alternation {} of {}", a, where);
                return std::unexpected("invalid regexp for " + where);
            }
            compiled.push_back(*std::move(re));
        }
        matcher.alternatives_.push_back(std::move(compiled));
    }
    return matcher;
}

bool Matcher::Matches(std::string_view name) const {
    if (alternatives_.empty()) return true;
    for (const auto& elements : alternatives_) {
        // front() needs a non-empty list, which split ensures by pushing an element before it
        // closes an alternative. In "a|" the second alternative is one empty element, which
        // matches every name.
        if (PartialMatch(*elements.front(), name)) return true;
    }
    return false;
}

}  // namespace testkit::detail
