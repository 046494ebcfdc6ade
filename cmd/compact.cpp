#include "cmd/compact.h"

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

}  // namespace

void AppendCompact(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    std::string_view::size_type i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::string_view::size_type end = i + 1;
        if (isQuote(c)) {
            end = literalEnd(text, i);
            out.append(text.substr(i, end - i));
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
