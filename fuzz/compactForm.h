// The compact form of a query text rewritten from its full form: the
// independent account of the converter's compact layout, which the checkers
// and tests hold that layout to.
//
//   std::string line;
//   fuzzkit::AppendCompact("LET n0 = (\n\tFOR x IN airports \n", line);
//   // line == "LET n0 = ( FOR x IN airports"
//
// Outside quoted literals every run of white space (blanks, tabs, line feeds,
// carriage returns) that holds a tab, a line feed or a carriage return becomes
// one blank, and a run of blanks alone stays as written; runs at the very
// start and end of the text are dropped. A run never becomes empty between
// two tokens, so no two tokens are glued together, and nothing is added where
// there was no white space, so no token is split.
//
// Literals are copied with the same value: double-quoted and single-quoted
// strings and backticked names, each up to its closing quote, a backslash
// escaping the character after it. Their control characters (below U+0020,
// and U+007F) are written as escapes, \n, \r and \t, the others as \u00XX,
// and so are the Unicode line breaks U+0085, U+2028 and U+2029, as \u0085,
// \u2028 and \u2029, so that the compact form is one line for any program
// that splits lines; everything else in them is copied unchanged. An
// unterminated literal runs to the end of the text. The text is taken to
// hold no comments, as the converter writes none.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "query2aql/text/escape.h"

namespace fuzzkit {
namespace compactDetail {

inline bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The position just past the literal that opens at text[open].
inline std::string_view::size_type literalEnd(std::string_view text, std::string_view::size_type open) {
    const char quote = text[open];
    for (std::string_view::size_type i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;  // the escaped character, whatever it is
        else if (text[i] == quote)
            return i + 1;
    }
    return text.size();
}

// Appends a literal, its control characters and line breaks as escapes. One
// that follows an escaping backslash takes that backslash for its own: the
// escape stands for the character, as the backslash and the character did.
inline void appendLiteral(std::string_view literal, std::string& out) {
    using query2aql::text::Form;
    while (!literal.empty()) {
        const std::size_t plain = query2aql::text::PlainPrefix(literal, Form::LineSafeControls);
        out.append(literal.substr(0, plain));
        if (plain == literal.size()) return;
        // The run's last backslash escapes what follows when the run ends in
        // an odd number of them; an escape before the run ends any escaping.
        const std::string_view run = literal.substr(0, plain);
        const std::size_t backslashes = run.size() - std::min(run.size(), run.find_last_not_of('\\') + 1);
        if (backslashes % 2 == 1) out.pop_back();
        literal.remove_prefix(plain);
        literal.remove_prefix(query2aql::text::AppendEscape(out, literal, Form::LineSafeControls));
    }
}

}  // namespace compactDetail

// Appends the compact form of text to out.
inline void AppendCompact(std::string_view text, std::string& out) {
    using namespace compactDetail;
    out.reserve(out.size() + text.size());
    std::string_view::size_type i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::string_view::size_type end = i + 1;
        if (isQuote(c)) {
            end = literalEnd(text, i);
            appendLiteral(text.substr(i, end - i), out);
        } else if (isSpace(c)) {
            bool blanksOnly = c == ' ';
            while (end < text.size() && isSpace(text[end])) {
                blanksOnly = blanksOnly && text[end] == ' ';
                ++end;
            }
            if (i == 0 || end == text.size()) {
                // leading or trailing white space separates nothing
            } else if (blanksOnly) {
                out.append(text.substr(i, end - i));
            } else {
                out.push_back(' ');
            }
        } else {
            while (end < text.size() && !isQuote(text[end]) && !isSpace(text[end])) ++end;
            out.append(text.substr(i, end - i));
        }
        i = end;
    }
}

// The compact form of text.
inline std::string CompactForm(std::string_view text) {
    std::string out;
    AppendCompact(text, out);
    return out;
}

}  // namespace fuzzkit
