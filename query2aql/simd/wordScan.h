// The run of word characters at the start of a text: the converter tells a
// plain name and the words of an attribute path by it. Internal.
//
//   simd::WordLength("address.zip");  // 7: "address"
//   simd::WordLength("_key");         // 4: the whole text
//   simd::WordLength(" a");           // 0
//
// A word character is an ASCII letter, an ASCII digit or the underscore.
//
// It tests a byte at a time against a table: names are short, and a scan of
// sixteen bytes at once saved the command and decode+convert nothing that
// could be measured. Every byte it reads lies within the text.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace query2aql::simd {

namespace portable {

// For each byte, whether it is a word character. A table, since <cctype>
// depends on the locale.
inline constexpr std::array<bool, 256> wordBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < table.size(); ++c) {
        table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    }
    return table;
}();

[[nodiscard]] inline std::size_t WordLength(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && wordBytes[static_cast<unsigned char>(text[n])]) ++n;
    return n;
}

}  // namespace portable

using portable::WordLength;

}  // namespace query2aql::simd
