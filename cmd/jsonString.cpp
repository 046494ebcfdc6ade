#include "cmd/jsonString.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <simdjson.h>

#include "query2aql/json/detail/stringEscape.h"

namespace cmd {
namespace {

using query2aql::json::detail::escapeLetters;
using query2aql::json::detail::writeEscape;

char escapeOf(char c) { return query2aql::json::detail::escapeLetter(c); }

// For each byte, how many characters its escape adds to it: 1 for \n and
// the like, 5 for \u00XX.
constexpr std::array<unsigned char, 256> escapeGrowth = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = escapeLetters[c] == 0 ? 0 : escapeLetters[c] == 'u' ? 5 : 1;
    return table;
}();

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

// The JSON string of a query text is written a block of 64 characters at a
// time: a mask with a bit for each character that needs an escape, then one
// step for each such character. A query text has an escape every dozen
// characters or so (its line feeds, tabs and quotes), so the steps are few
// and a block costs one hard-to-guess branch, where a test of each character
// or of each word would cost several.
constexpr std::size_t block = 64;

// A bit for each byte of the block at `from` that needs an escape: a byte
// below 0x20, a double quote or a backslash. nonASCII is left nonzero when
// a byte is 0x80 or above.
[[gnu::always_inline]] inline std::uint64_t escapeMask(const char* from, unsigned& nonASCII) {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 4
    for (std::size_t i = 0; i < block; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        // Bytes of at most 0x1f are those that the unsigned minimum with 0x1f leaves as they are.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
        const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
        const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
        const __m128i escaped = _mm_or_si128(_mm_or_si128(control, quote), backslash);
        mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(escaped))} << i;
        any = _mm_or_si128(any, v);
    }
    nonASCII |= static_cast<unsigned>(_mm_movemask_epi8(any));
#else
    for (std::size_t i = 0; i < block; ++i) {
        mask |= std::uint64_t{escapeOf(from[i]) != 0} << i;
        nonASCII |= static_cast<unsigned char>(from[i]) >> 7;
    }
#endif
    return mask;
}

// Writes the block's first `length` characters at `from`, escaped, at `at`
// and returns the end of what it wrote; nullptr when one needs an escape
// longer than two characters. Reads two blocks at from, and what follows the
// `length` characters must need no escape and be ASCII. Writes up to a block
// past the end it returns: each run of characters between escapes is copied
// as a whole block, whatever its length, and the next escape or the next
// block overwrites what lies past the run. Bytes of 0x80 and above are copied
// as they are, and leave nonASCII nonzero.
[[gnu::always_inline]] inline char* writeShortEscaped(const char* from, std::size_t length, char* at,
                                                      unsigned& nonASCII) {
    std::uint64_t mask = escapeMask(from, nonASCII);
    const char* copied = from;  // the characters before it are written
    std::memcpy(at, copied, block);
    while (mask != 0) {
        const char* const escaped = from + std::countr_zero(mask);
        mask &= mask - 1;
        const char letter = escapeOf(*escaped);
        if (letter == 'u') return nullptr;
        at += escaped - copied;
        at[0] = '\\';
        at[1] = letter;
        at += 2;
        copied = escaped + 1;
        std::memcpy(at, copied, block);
    }
    return at + (from + length - copied);
}

// What appendShortEscaped did.
enum class ShortEscaped {
    Ascii,       // wrote the text, which is ASCII
    NonASCII,    // wrote the text, which holds bytes of 0x80 and above: valid UTF-8 or not
    LongEscape,  // wrote nothing: the text needs an escape longer than two characters
};

// Appends text whose every escape is two characters (no \u00XX) as a JSON
// string, its bytes of 0x80 and above as they are.
ShortEscaped appendShortEscaped(std::string_view text, std::string& out) {
    const std::size_t size = out.size();
    ShortEscaped written = ShortEscaped::Ascii;
    // Room for twice the text and the quotes, and for the block that the
    // last copy writes past them.
    out.resize_and_overwrite(size + 2 * text.size() + 2 + block, [&](char* data, std::size_t) {
        // Locals only in the loop: a store through a char pointer could
        // change anything reached by reference, which would then be reloaded
        // for every block.
        const char* from = text.data();
        const char* const end = from + text.size();
        char* at = data + size;
        unsigned nonASCII = 0;
        *at++ = '"';
        for (; end - from >= static_cast<std::ptrdiff_t>(2 * block); from += block) {
            at = writeShortEscaped(from, block, at, nonASCII);
            if (at == nullptr) {
                written = ShortEscaped::LongEscape;
                return size;
            }
        }
        // The last characters, fewer than two blocks, from a copy followed by
        // blanks: they need no escape, and the writer reads them but leaves
        // them past the end it returns.
        std::array<char, 3 * block> last;
        last.fill(' ');
        const auto rest = static_cast<std::size_t>(end - from);
        std::memcpy(last.data(), from, rest);
        for (std::size_t i = 0; i < rest; i += block) {
            at = writeShortEscaped(last.data() + i, std::min(block, rest - i), at, nonASCII);
            if (at == nullptr) {
                written = ShortEscaped::LongEscape;
                return size;
            }
        }
        *at++ = '"';
        if (nonASCII != 0) written = ShortEscaped::NonASCII;
        return static_cast<std::size_t>(at - data);
    });
    return written;
}

}  // namespace

void AppendJSONString(std::string_view text, std::string& out) {
    const std::size_t size = out.size();
    // The usual text, ASCII with short escapes only, is written and found to
    // be ASCII in one pass; only other texts are checked for valid UTF-8.
    const ShortEscaped written = appendShortEscaped(text, out);
    if (written == ShortEscaped::Ascii) return;
    const bool valid = simdjson::validate_utf8(text.data(), text.size());
    if (written == ShortEscaped::NonASCII && valid) return;
    out.resize(size);
    if (!valid) {
        out.reserve(size + text.size() + 2);
        out.push_back('"');
        appendRepaired(text, out);
        out.push_back('"');
        return;
    }
    // Control characters other than line feed, tab and the like: the escaped
    // length is counted first, and the text written into room of that size.
    // The writer returns the length it wrote rather than the one it is
    // handed: libstdc++ 12 hands over the grown capacity, not the size asked for.
    out.resize_and_overwrite(size + escapedLength(text) + 2, [&](char* data, std::size_t) {
        char* at = data + size;
        *at++ = '"';
        at = writeValid(text, at);
        *at++ = '"';
        return static_cast<std::size_t>(at - data);
    });
}

}  // namespace cmd
