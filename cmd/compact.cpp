#include "cmd/compact.h"

#include <algorithm>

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

// Appends a literal, its control characters and line breaks as escapes. One
// that follows an escaping backslash takes that backslash for its own: the
// escape stands for the character, as the backslash and the character did.
void appendLiteral(std::string_view literal, std::string& out) {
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
