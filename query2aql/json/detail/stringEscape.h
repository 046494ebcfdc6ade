// How a JSON string writes each byte: as it is, as a backslash and a letter
// (\" \\ \b \f \n \r \t), or as \u00XX (the other control characters).
// Internal: bind mode's variables and the command's output lines write JSON
// strings with it.
//
//   char room[6];
//   char* end = json::detail::writeEscape('\n', room);  // room holds \n, end == room + 2
#pragma once

#include <array>

namespace query2aql::json::detail {

// For each byte: 0 when a JSON string holds it as it is, 'u' when it is
// written as \u00XX, else the letter that follows the backslash.
inline constexpr std::array<char, 256> escapeLetters = [] {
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

// The letter of c's escape, or 0 when c needs none.
[[nodiscard]] constexpr char escapeLetter(char c) { return escapeLetters[static_cast<unsigned char>(c)]; }

// Writes the escape of c, a byte that needs one, at `at`: two characters or
// six. Returns the end of what it wrote.
inline char* writeEscape(char c, char* at) {
    constexpr char hex[] = "0123456789abcdef";
    const char letter = escapeLetter(c);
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

}  // namespace query2aql::json::detail
