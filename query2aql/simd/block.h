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
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "query2aql/detail/hints.h"

namespace query2aql::simd {

inline constexpr std::size_t BlockSize = 64;

// Calls f(0), f(1), ... f(count - 1), written out rather than looped and
// taken in line: the compiler does not unroll such short loops by itself nor
// always take the calls in line, and either would keep the parts of a block
// in memory instead of in registers.
template <std::size_t count, class F>
QUERY2AQL_ALWAYS_INLINE inline void forEachPart(F f) {
    [&]<std::size_t... i>(std::index_sequence<i...>) { (f(i), ...); }(std::make_index_sequence<count>{});
}

namespace portable {

using Word = std::uint64_t;
inline constexpr std::size_t BlockWords = BlockSize / sizeof(Word);

// The bytes of a block that a test matched, as the high bit of each byte of
// its words; tests are joined with |.
struct Matches {
    Word word[BlockWords];

    friend Matches operator|(Matches a, const Matches& b) {
        forEachPart<BlockWords>([&](std::size_t i) { a.word[i] |= b.word[i]; });
        return a;
    }

    // Bit i set where byte i matched. The multiplication gathers the high
    // bit of byte j of a word into bit 56 + j.
    [[nodiscard]] std::uint64_t Bits() const {
        std::uint64_t bits = 0;
        forEachPart<BlockWords>([&](std::size_t i) {
            Word matched = word[i];
            if constexpr (std::endian::native == std::endian::big) matched = std::byteswap(matched);
            bits |= (((matched >> 7) * 0x0102'0408'1020'4080) >> 56) << (i * 8);
        });
        return bits;
    }

    // Whether any byte matched.
    [[nodiscard]] bool Any() const {
        Word any = 0;
        forEachPart<BlockWords>([&](std::size_t i) { any |= word[i]; });
        return any != 0;
    }
};

// Each test sets the high bit of the bytes of a word that match, and only of
// those: the low seven bits are tested apart from the high one, so that no
// carry runs from one byte into the next.
class Block {
public:
    explicit Block(const char* from) {
        forEachPart<BlockWords>([&](std::size_t i) { std::memcpy(&word_[i], from + i * sizeof(Word), sizeof(Word)); });
    }

    // Bytes below n, taken unsigned; n is from 1 to 0x80.
    [[nodiscard]] Matches Below(unsigned char n) const {
        Matches matches;
        forEachPart<BlockWords>([&](std::size_t i) {
            matches.word[i] = ~(((word_[i] & lowBits) + ones * (0x80u - n)) | word_[i]) & highBits;
        });
        return matches;
    }

    // Bytes of 0x80 and above: those that are not ASCII.
    [[nodiscard]] Matches High() const {
        Matches matches;
        forEachPart<BlockWords>([&](std::size_t i) { matches.word[i] = word_[i] & highBits; });
        return matches;
    }

    [[nodiscard]] Matches Equal(char c) const {
        Matches matches;
        forEachPart<BlockWords>([&](std::size_t i) {
            const Word differences = word_[i] ^ (ones * static_cast<unsigned char>(c));
            matches.word[i] = ~(((differences & lowBits) + lowBits) | differences) & highBits;
        });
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

inline constexpr std::size_t BlockParts = BlockSize / sizeof(__m128i);

// The bytes of a block that a test matched, as the high bit of each byte;
// tests are joined with |.
struct Matches {
    __m128i part[BlockParts];

    friend Matches operator|(Matches a, const Matches& b) {
        forEachPart<BlockParts>([&](std::size_t i) { a.part[i] = _mm_or_si128(a.part[i], b.part[i]); });
        return a;
    }

    // Bit i set where byte i matched.
    [[nodiscard]] std::uint64_t Bits() const {
        std::uint64_t bits = 0;
        forEachPart<BlockParts>([&](std::size_t i) {
            bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(part[i]))} << (i * 16);
        });
        return bits;
    }

    // Whether any byte matched.
    [[nodiscard]] bool Any() const {
        __m128i any = part[0];
        forEachPart<BlockParts - 1>([&](std::size_t i) { any = _mm_or_si128(any, part[i + 1]); });
        return _mm_movemask_epi8(any) != 0;
    }
};

class Block {
public:
    explicit Block(const char* from) {
        forEachPart<BlockParts>([&](std::size_t i) {
            part_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * sizeof(__m128i)));
        });
    }

    // Bytes below n, taken unsigned: those that the unsigned minimum with
    // n - 1 leaves as they are; n is from 1 to 0x80.
    [[nodiscard]] Matches Below(unsigned char n) const {
        const __m128i highest = _mm_set1_epi8(static_cast<char>(n - 1));
        Matches matches;
        forEachPart<BlockParts>([&](std::size_t i) {
            matches.part[i] = _mm_cmpeq_epi8(_mm_min_epu8(part_[i], highest), part_[i]);
        });
        return matches;
    }

    // Bytes of 0x80 and above, those that are not ASCII: their high bit is
    // all that Bits reads.
    [[nodiscard]] Matches High() const {
        Matches matches;
        forEachPart<BlockParts>([&](std::size_t i) { matches.part[i] = part_[i]; });
        return matches;
    }

    [[nodiscard]] Matches Equal(char c) const {
        const __m128i wanted = _mm_set1_epi8(c);
        Matches matches;
        forEachPart<BlockParts>([&](std::size_t i) { matches.part[i] = _mm_cmpeq_epi8(part_[i], wanted); });
        return matches;
    }

private:
    __m128i part_[BlockParts];
};

}  // namespace sse2

using sse2::Block;
using sse2::Matches;
#else
using portable::Block;
using portable::Matches;
#endif

}  // namespace query2aql::simd
