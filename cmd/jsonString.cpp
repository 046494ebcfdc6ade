#include "cmd/jsonString.h"

#include <array>

#include <simdjson.h>

namespace cmd {
namespace {

// For each byte: 0 when it is copied as it is, 'u' when it is written as
// \u00XX, else the letter that follows the backslash.
constexpr std::array<char, 256> escapes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

char escapeOf(char c) { return escapes[static_cast<unsigned char>(c)]; }

void appendEscape(char c, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    const char letter = escapeOf(c);
    out.push_back('\\');
    if (letter != 'u') {
        out.push_back(letter);
        return;
    }
    const auto byte = static_cast<unsigned char>(c);
    out.append("u00");
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xf]);
}

// Appends valid UTF-8 text, escaping what JSON requires.
void appendValid(std::string_view text, std::string& out) {
    std::string_view::size_type copied = 0;
    for (std::string_view::size_type i = 0; i < text.size(); ++i) {
        if (escapeOf(text[i]) == 0) continue;
        out.append(text.substr(copied, i - copied));
        appendEscape(text[i], out);
        copied = i + 1;
    }
    out.append(text.substr(copied));
}

// The length of the UTF-8 sequence that a lead byte announces, 0 for a byte
// that cannot begin one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// Appends text that holds invalid UTF-8: each valid sequence as it is, each
// byte that begins none as the replacement character.
void appendRepaired(std::string_view text, std::string& out) {
    std::string_view::size_type i = 0;
    while (i < text.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
        if (length == 1) {
            appendValid(text.substr(i, 1), out);
            ++i;
        } else if (length != 0 && i + length <= text.size() &&
                   simdjson::validate_utf8(text.data() + i, length)) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\\ufffd");
            ++i;
        }
    }
}

}  // namespace

void AppendJSONString(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    if (simdjson::validate_utf8(text.data(), text.size()))
        appendValid(text, out);
    else
        appendRepaired(text, out);
    out.push_back('"');
}

}  // namespace cmd
