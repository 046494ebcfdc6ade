#include "cmd/jsonString.h"

#include <array>
#include <cstdint>
#include <cstring>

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

// For each byte, how many characters its escape adds to it: 1 for \n and
// the like, 5 for \u00XX.
constexpr std::array<unsigned char, 256> escapeGrowth = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = escapes[c] == 0 ? 0 : escapes[c] == 'u' ? 5 : 1;
    return table;
}();

char* writeEscape(char c, char* at) {
    static constexpr char hex[] = "0123456789abcdef";
    const char letter = escapeOf(c);
    *at++ = '\\';
    if (letter != 'u') {
        *at++ = letter;
        return at;
    }
    const auto byte = static_cast<unsigned char>(c);
    *at++ = 'u';
    *at++ = '0';
    *at++ = '0';
    *at++ = hex[byte >> 4];
    *at++ = hex[byte & 0xf];
    return at;
}

// The length of valid UTF-8 text once escaped.
std::size_t escapedLength(std::string_view text) {
    std::size_t length = text.size();
    for (const char c : text) length += escapeGrowth[static_cast<unsigned char>(c)];
    return length;
}

// Writes valid UTF-8 text at `at`, escaping what JSON requires; returns the
// end of what it wrote, escapedLength(text) characters.
char* writeValid(std::string_view text, char* at) {
    for (const char c : text) {
        if (escapeOf(c) == 0) {
            *at++ = c;
        } else {
            at = writeEscape(c, at);
        }
    }
    return at;
}

// Appends one ASCII character, escaped when JSON requires it.
void appendASCII(char c, std::string& out) {
    std::array<char, 6> escaped;
    out.append(escaped.data(), writeValid(std::string_view(&c, 1), escaped.data()));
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
            appendASCII(text[i], out);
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

// Whether any of the eight bytes of a word needs an escape: a byte below
// 0x20, a double quote or a backslash. Each test is the classic one for "some
// byte below n" on the word or on the word xor a repeated byte, exact as a
// yes or no; which byte it is, the caller finds by looking at each.
constexpr bool anyNeedsEscape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto anyBelow = [](std::uint64_t w, std::uint64_t n) { return (w - n * ones) & ~w & highs; };
    return (anyBelow(word, 0x20) | anyBelow(word ^ ('"' * ones), 1) | anyBelow(word ^ ('\\' * ones), 1)) != 0;
}

// Appends text whose every escape is two characters (no \u00XX) as a
// JSON string, into room for twice its length, and returns true; returns
// false with out unchanged when text needs a longer escape. Eight characters
// without an escape are copied at once; the others are written without a
// branch on their kind, since a query text has an escape every few
// characters (its line feeds, tabs and quotes) and a branch there would be
// guessed wrong as often.
bool appendShortEscaped(std::string_view text, std::string& out) {
    const std::size_t size = out.size();
    bool shortEscapes = true;
    out.resize_and_overwrite(size + 2 * text.size() + 2, [&](char* data, std::size_t) {
        // Locals only in the loop: a store through a char pointer could
        // change anything reached by reference, which would then be reloaded
        // for every character.
        const char* from = text.data();
        const char* const end = from + text.size();
        char* at = data + size;
        *at++ = '"';
        while (from != end) {
            std::uint64_t word;
            if (end - from >= 8 && (std::memcpy(&word, from, 8), !anyNeedsEscape(word))) {
                // Room for 8: at most 2 * (characters before) + 1 is used.
                std::memcpy(at, from, 8);
                at += 8;
                from += 8;
                continue;
            }
            const char* const stop = end - from >= 8 ? from + 8 : end;
            for (; from != stop; ++from) {
                const char c = *from;
                const char letter = escapeOf(c);
                if (letter == 'u') {
                    shortEscapes = false;
                    return size;
                }
                // The character, or a backslash and the escape's letter.
                at[0] = letter == 0 ? c : '\\';
                at[1] = letter;
                at += letter == 0 ? 1 : 2;
            }
        }
        *at++ = '"';
        return static_cast<std::size_t>(at - data);
    });
    return shortEscapes;
}

}  // namespace

void AppendJSONString(std::string_view text, std::string& out) {
    if (!simdjson::validate_utf8(text.data(), text.size())) {
        out.reserve(out.size() + text.size() + 2);
        out.push_back('"');
        appendRepaired(text, out);
        out.push_back('"');
        return;
    }
    if (appendShortEscaped(text, out)) return;
    // Control characters other than line feed, tab and the like: the escaped
    // length is counted first, and the text written into room of that size.
    // The writer returns the length it wrote rather than the one it is
    // handed: libstdc++ 12 hands over the grown capacity, not the size asked for.
    const std::size_t size = out.size();
    out.resize_and_overwrite(size + escapedLength(text) + 2, [&](char* data, std::size_t) {
        char* at = data + size;
        *at++ = '"';
        at = writeValid(text, at);
        *at++ = '"';
        return static_cast<std::size_t>(at - data);
    });
}

}  // namespace cmd
