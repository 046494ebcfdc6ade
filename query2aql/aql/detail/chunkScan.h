// Copies of short texts that test, with the same loads, what the copied
// characters are: the lowest layer of the text writers in aqlText.cpp.
// Internal to the converter.
//
//   char room[16];
//   detail::NameScan scan = detail::chunks::copyScanningName(room, "a.b_c", 5);
//   // scan.kind == NameKind::Path, scan.points == 0b10
//
// A chunk is eight (or four, or two) bytes loaded at once. A text of up to 16
// characters is copied as its first and last chunk, which overlap when the
// text is shorter than two, and those chunks are then tested rather than the
// text read again.
//
// Each test comes twice: in `portable`, plain C++ that any target runs, and in
// `sse2`, sixteen bytes compared at once. `chunks` names the one this build
// uses; the tests hold both to the same answers. The SSE2 forms save about a
// tenth of a conversion's instructions (Convert/TwoRelations, Convert/Wide),
// kept in line in each writer so that the chunks of the copy are tested
// where they were loaded.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace query2aql::aql::detail {

// The first and the last chunk of a short text.
template <class Chunk>
struct EndChunks {
    Chunk head;
    Chunk tail;
};

// Copies n characters, sizeof(Chunk) <= n <= 2 * sizeof(Chunk), as its first
// and last chunk, both read before either is written, and returns them.
template <class Chunk>
EndChunks<Chunk> copyOverlapping(char* to, const char* from, std::size_t n) {
    EndChunks<Chunk> chunks;
    std::memcpy(&chunks.head, from, sizeof(Chunk));
    std::memcpy(&chunks.tail, from + n - sizeof(Chunk), sizeof(Chunk));
    std::memcpy(to, &chunks.head, sizeof(Chunk));
    std::memcpy(to + n - sizeof(Chunk), &chunks.tail, sizeof(Chunk));
    return chunks;
}

// Copies n <= 16 characters; each byte read lies within [from, from + n).
inline void copyShort(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        copyOverlapping<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
        copyOverlapping<std::uint32_t>(to, from, n);
    } else if (n >= 2) {
        copyOverlapping<std::uint16_t>(to, from, n);
    } else if (n == 1) {
        *to = *from;
    }
}

// Copies text to `to` and returns the end of the copy: a short piece as two
// overlapping loads and stores, which cost less than a call of memcpy
// (Convert/TwoRelations); a piece of known length, such as a template's
// literal, folds to one of the branches.
inline char* copyText(char* to, std::string_view text) {
    if (text.size() > 16) {
        std::memcpy(to, text.data(), text.size());
    } else {
        copyShort(to, text.data(), text.size());
    }
    return to + text.size();
}

// ASCII ranges tested by hand, because <cctype> depends on the locale.
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A character of a word of a name: a letter, a digit or the underscore.
constexpr bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

// What a name of 4 to 16 characters holds.
enum class NameKind {
    Word,   // only word characters
    Path,   // word characters and points
    Other,  // some other character
};

struct NameScan {
    NameKind kind;
    unsigned points = 0;  // for a path: bit i set where character i is a point
};

#if defined(__SSE2__)
namespace sse2 {

// Bit i set where byte i of v is c.
inline unsigned charBits(__m128i v, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}

// Bit i set where byte i of v is below 0x20, as an unsigned byte.
inline unsigned controlBits(__m128i v) {
    const __m128i highest = _mm_set1_epi8(0x1F);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, highest), highest)));
}

}  // namespace sse2
#endif

// Classes of characters a text is tested for, each one byte at a time and,
// with SSE2, sixteen.
//
// The escaped characters of a quoted literal: its quote and the backslash.
template <char quote>
struct QuoteOrBackslash {
    static constexpr bool holds(char c) { return c == quote || c == '\\'; }
#if defined(__SSE2__)
    static unsigned bits(__m128i v) { return sse2::charBits(v, quote) | sse2::charBits(v, '\\'); }
#endif
};

// The characters a JSON string escapes: the double quote, the backslash and
// the control characters.
struct JSONEscaped {
    static constexpr bool holds(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }
#if defined(__SSE2__)
    static unsigned bits(__m128i v) {
        return sse2::charBits(v, '"') | sse2::charBits(v, '\\') | sse2::controlBits(v);
    }
#endif
};

namespace portable {

// Copies a name of 4 to 16 characters and tells what it holds.
inline NameScan copyScanningName(char* to, const char* from, std::size_t n) {
    copyShort(to, from, n);
    unsigned points = 0;
    bool others = false;
    bool pointsSeen = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (from[i] == '.') {
            points |= 1u << i;
            pointsSeen = true;
        } else if (!isWordChar(from[i])) {
            others = true;
        }
    }
    if (others) return {NameKind::Other};
    if (pointsSeen) return {NameKind::Path, points};
    return {NameKind::Word};
}

// Copies n <= 16 characters and tells whether they hold one of Class.
template <class Class>
bool copyShortHolding(char* to, const char* from, std::size_t n) {
    copyShort(to, from, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (Class::holds(from[i])) return true;
    }
    return false;
}

// Whether a text holds one of Class.
template <class Class>
bool holds(std::string_view text) {
    for (const char c : text) {
        if (Class::holds(c)) return true;
    }
    return false;
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

// Bit i set where byte i of v is a word character. Setting bit 5 makes every
// letter lower case; a range test is a shift of the range to the bottom of
// the signed bytes and one comparison.
inline unsigned wordCharBits(__m128i v) {
    const auto within = [](__m128i x, char low, int count) {
        return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - low))),
                              _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    const __m128i letter = within(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digit = within(v, '0', 10);
    const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), underscore)));
}

// The two end chunks of a text of 4 to 16 characters, copied, as one vector:
// the head in the low half, the tail in the high half. `half` is the size of
// a chunk.
inline __m128i copyEnds(char* to, const char* from, std::size_t n, std::size_t& half) {
    if (n >= 8) {
        const auto [head, tail] = copyOverlapping<std::uint64_t>(to, from, n);
        half = 8;
        return _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
    }
    const auto [head, tail] = copyOverlapping<std::uint32_t>(to, from, n);
    half = 4;
    return _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
}

inline NameScan copyScanningName(char* to, const char* from, std::size_t n) {
    std::size_t half = 0;
    const __m128i v = copyEnds(to, from, n, half);
    const unsigned chunk = (1u << half) - 1;
    const unsigned all = chunk | (chunk << 8);
    const unsigned words = wordCharBits(v) & all;
    if (words == all) return {NameKind::Word};
    const unsigned points = charBits(v, '.') & all;
    if ((words | points) != all) return {NameKind::Other};
    // The tail's bits moved to the characters they stand for.
    return {NameKind::Path, (points & chunk) | ((points >> 8) << (n - half))};
}

// Only the bytes of the two chunks are tested: the zeros beside a chunk of
// four would count as control characters.
template <class Class>
inline bool copyShortHolding(char* to, const char* from, std::size_t n) {
    if (n < 4) return portable::copyShortHolding<Class>(to, from, n);
    std::size_t half = 0;
    const __m128i v = copyEnds(to, from, n, half);
    const unsigned chunk = (1u << half) - 1;
    return (Class::bits(v) & (chunk | (chunk << 8))) != 0;
}

// Sixteen bytes at a time; every load lies within the text: the last is the
// text's last sixteen bytes, overlapping what was tested. For texts of 16
// characters or more.
template <class Class>
bool holds(std::string_view text) {
    const char* at = text.data();
    std::size_t n = text.size();
    for (; n > 16; at += 16, n -= 16) {
        if (Class::bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) != 0) return true;
    }
    return Class::bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n - 16))) != 0;
}

}  // namespace sse2

namespace chunks = sse2;
#else
namespace chunks = portable;
#endif

}  // namespace query2aql::aql::detail
