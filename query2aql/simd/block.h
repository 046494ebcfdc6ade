// A block of 64 bytes tested all at once: a mask with bit i set where byte i
// matches. Internal: the escaper finds the bytes it escapes with it.
//
//   const simd::Block block(text);  // 64 readable bytes at text
//   std::uint64_t bits = (block.Below(0x20) | block.Equal('"')).Bits();
//   // bit i set where text[i] is below 0x20, taken unsigned, or a double quote
//
// Two twins give the same answers: portable::Block tests eight bytes a word
// at a time in ordinary integer arithmetic, sse2::Block sixteen at a time
// with SSE2. Block is the one the target has.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "query2aql/detail/hints.h"

namespace query2aql::simd {

inline constexpr std::size_t BlockSize = 64;

namespace portable {

using Word = std::uint64_t;
inline constexpr std::size_t BlockWords = BlockSize / sizeof(Word);

// The bytes of a block that a test matched, as the high bit of each byte of
// its words; tests are joined with |.
struct Matches {
    Word word[BlockWords];

    friend Matches operator|(Matches a, const Matches& b) {
        for (std::size_t i = 0; i < BlockWords; ++i) a.word[i] |= b.word[i];
        return a;
    }

    // Bit i set where byte i matched. The multiplication gathers the high
    // bit of byte j of a word into bit 56 + j.
    [[nodiscard]] std::uint64_t Bits() const {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < BlockWords; ++i) {
            Word matched = word[i];
            if constexpr (std::endian::native == std::endian::big) matched = std::byteswap(matched);
            bits |= (((matched >> 7) * 0x0102'0408'1020'4080) >> 56) << (i * 8);
        }
        return bits;
    }

    // Whether any byte matched.
    [[nodiscard]] bool Any() const {
        Word any = 0;
        for (const Word w : word) any |= w;
        return any != 0;
    }
};

// Each test sets the high bit of the bytes of a word that match, and only of
// those: the low seven bits are tested apart from the high one, so that no
// carry runs from one byte into the next.
class Block {
public:
    explicit Block(const char* from) { std::memcpy(word_, from, sizeof word_); }

    // Bytes below n, taken unsigned; n is from 1 to 0x80.
    [[nodiscard]] Matches Below(unsigned char n) const {
        Matches matches;
        for (std::size_t i = 0; i < BlockWords; ++i)
            matches.word[i] = ~(((word_[i] & lowBits) + ones * (0x80u - n)) | word_[i]) & highBits;
        return matches;
    }

    // Bytes of 0x80 and above: those that are not ASCII.
    [[nodiscard]] Matches High() const {
        Matches matches;
        for (std::size_t i = 0; i < BlockWords; ++i) matches.word[i] = word_[i] & highBits;
        return matches;
    }

    [[nodiscard]] Matches Equal(char c) const {
        Matches matches;
        for (std::size_t i = 0; i < BlockWords; ++i) {
            const Word differences = word_[i] ^ (ones * static_cast<unsigned char>(c));
            matches.word[i] = ~(((differences & lowBits) + lowBits) | differences) & highBits;
        }
        return matches;
    }

private:
    static constexpr Word ones = 0x0101'0101'0101'0101;
    static constexpr Word lowBits = 0x7f7f'7f7f'7f7f'7f7f;
    static constexpr Word highBits = 0x8080'8080'8080'8080;

    Word word_[BlockWords];
};

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

// A block is four parts of sixteen bytes, each written out rather than
// looped: the compiler neither unrolls such short loops by itself nor always
// takes their bodies in line, and either keeps the parts in memory instead of
// in registers.
static_assert(BlockSize == 4 * sizeof(__m128i));

// The bytes of a block that a test matched, as the high bit of each byte;
// tests are joined with |.
struct Matches {
    __m128i part0, part1, part2, part3;

    QUERY2AQL_ALWAYS_INLINE friend Matches operator|(const Matches& a, const Matches& b) {
        return {_mm_or_si128(a.part0, b.part0), _mm_or_si128(a.part1, b.part1), _mm_or_si128(a.part2, b.part2),
                _mm_or_si128(a.part3, b.part3)};
    }

    // Bit i set where byte i matched.
    QUERY2AQL_ALWAYS_INLINE [[nodiscard]] std::uint64_t Bits() const {
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(part0))} |
               std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(part1))} << 16 |
               std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(part2))} << 32 |
               std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(part3))} << 48;
    }

    // Whether any byte matched.
    QUERY2AQL_ALWAYS_INLINE [[nodiscard]] bool Any() const {
        return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(part0, part1), _mm_or_si128(part2, part3))) != 0;
    }
};

class Block {
public:
    QUERY2AQL_ALWAYS_INLINE explicit Block(const char* from)
        : part0_(load(from)), part1_(load(from + 16)), part2_(load(from + 32)), part3_(load(from + 48)) {}

    // Bytes below n, taken unsigned: those that the unsigned minimum with
    // n - 1 leaves as they are; n is from 1 to 0x80.
    QUERY2AQL_ALWAYS_INLINE [[nodiscard]] Matches Below(unsigned char n) const {
        const __m128i highest = _mm_set1_epi8(static_cast<char>(n - 1));
        const auto below = [highest](__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(v, highest), v); };
        return {below(part0_), below(part1_), below(part2_), below(part3_)};
    }

    // Bytes of 0x80 and above, those that are not ASCII: their high bit is
    // all that Bits reads.
    QUERY2AQL_ALWAYS_INLINE [[nodiscard]] Matches High() const { return {part0_, part1_, part2_, part3_}; }

    QUERY2AQL_ALWAYS_INLINE [[nodiscard]] Matches Equal(char c) const {
        const __m128i wanted = _mm_set1_epi8(c);
        return {_mm_cmpeq_epi8(part0_, wanted), _mm_cmpeq_epi8(part1_, wanted), _mm_cmpeq_epi8(part2_, wanted),
                _mm_cmpeq_epi8(part3_, wanted)};
    }

private:
    QUERY2AQL_ALWAYS_INLINE static __m128i load(const char* from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    }

    __m128i part0_, part1_, part2_, part3_;
};

}  // namespace sse2

using sse2::Block;
using sse2::Matches;
#else
using portable::Block;
using portable::Matches;
#endif

}  // namespace query2aql::simd
