// The run of word characters at the start of a text: the converter tells a
// plain name and the words of an attribute path by it. Internal.
//
//   simd::WordLength("address.zip");  // 7: "address"
//   simd::WordLength("_key");         // 4: the whole text
//   simd::WordLength(" a");           // 0
//
// A word character is an ASCII letter, an ASCII digit or the underscore.
//
// Two twins give the same answers: portable::WordLength tests a byte at a
// time, sse2::WordLength sixteen bytes at once. WordLength is the one the
// target has. Every byte either reads lies within the text.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
namespace sse2 {

// Bit i set where byte i of v is no word character. Setting bit 5 makes
// every letter lower case; a range test shifts the range to the bottom of
// the signed bytes and makes one comparison.
inline unsigned otherBits(__m128i v) {
    const auto within = [](__m128i x, char low, int count) {
        return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - low))),
                              _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    const __m128i letter = within(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digit = within(v, '0', 10);
    const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const auto words = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), underscore)));
    return ~words & 0xFFFFu;
}

inline __m128i load16(const char* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }

// A text of `chunk` to 2 * `chunk` bytes as one vector: its first `chunk`
// bytes in the low half, its last in the high half; they overlap when the
// text is shorter than two chunks.
template <class Chunk>
inline __m128i ends(const char* from, std::size_t n) {
    Chunk head;
    Chunk tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    return _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
}

// The first byte that is no word character in a text of `chunk` to
// 2 * `chunk` bytes, or n. The bytes of the tail that the head covers are
// word characters when the head has none other.
template <class Chunk>
inline std::size_t endsWordLength(const char* from, std::size_t n) {
    constexpr unsigned half = (1u << sizeof(Chunk)) - 1;
    const unsigned others = otherBits(ends<Chunk>(from, n));
    if ((others & half) != 0) return static_cast<std::size_t>(std::countr_zero(others));
    const unsigned tail = (others >> 8) & half;
    return tail == 0 ? n : n - sizeof(Chunk) + static_cast<std::size_t>(std::countr_zero(tail));
}

[[nodiscard]] inline std::size_t WordLength(std::string_view text) {
    const char* const from = text.data();
    const std::size_t n = text.size();
    if (n < 4) return portable::WordLength(text);
    if (n < 8) return endsWordLength<std::uint32_t>(from, n);
    if (n <= 16) return endsWordLength<std::uint64_t>(from, n);
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) {
        if (const unsigned others = otherBits(load16(from + at)); others != 0)
            return at + static_cast<std::size_t>(std::countr_zero(others));
    }
    if (at == n) return n;
    // The last sixteen bytes, overlapping those already tested, which are
    // word characters.
    const unsigned others = otherBits(load16(from + n - 16));
    return others == 0 ? n : n - 16 + static_cast<std::size_t>(std::countr_zero(others));
}

}  // namespace sse2

using sse2::WordLength;
#else
using portable::WordLength;
#endif

}  // namespace query2aql::simd
