#include "cmd/compact.h"

#include "query2aql/text/escape.h"

namespace cmd {
namespace {

bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The position just past the literal that opens at text[open].
std::string_view::size_type literalEnd(std::string_view text, std::string_view::size_type open) {
    const char quote = text[open];
    for (std::string_view::size_type i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;  // the escaped character, whatever it is
        else if (text[i] == quote)
            return i + 1;
    }
    return text.size();
}

using query2aql::text::Form;

// Appends a literal, its control characters as escapes. One that follows an
// escaping backslash takes that backslash for its own: the escape stands for
// the character, as the backslash and the character did.
void appendLiteral(std::string_view literal, std::string& out) {
    bool escaping = false;  // the last byte written is an escaping backslash
    while (!literal.empty()) {
        const std::size_t plain = query2aql::text::PlainPrefix(literal, Form::Controls);
        for (const char c : literal.substr(0, plain)) escaping = !escaping && c == '\\';
        out.append(literal.substr(0, plain));
        literal.remove_prefix(plain);
        if (literal.empty()) return;
        if (escaping) out.pop_back();
        literal.remove_prefix(query2aql::text::AppendEscape(out, literal, Form::Controls));
        escaping = false;
    }
}

}  // namespace

void AppendCompact(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    std::string_view::size_type i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::string_view::size_type end = i + 1;
        if (isQuote(c)) {
            end = literalEnd(text, i);
            const std::string_view literal = text.substr(i, end - i);
            appendLiteral(literal, out);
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

}  // namespace cmd
