#include "query2aql/aql/detail/aqlText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace query2aql::aql {
namespace {

// ASCII ranges tested by hand, because <cctype> depends on the locale.
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Letters, digits and the underscore, looked up in a table: names are
// scanned character by character, and one load beats five comparisons.
constexpr auto wordChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = isLetter(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '_';
    return table;
}();
constexpr bool isWordChar(char c) { return wordChars[static_cast<unsigned char>(c)]; }
constexpr char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The keywords that cannot stand as a bare name.
constexpr auto reservedWords = std::to_array<std::string_view>({
    "AGGREGATE", "ALL", "ALL_SHORTEST_PATHS", "AND", "ANY", "ASC", "COLLECT", "DESC",
    "DISTINCT", "FALSE", "FILTER", "FOR", "GRAPH", "IN", "INBOUND", "INSERT", "INTO",
    "K_PATHS", "K_SHORTEST_PATHS", "LET", "LIKE", "LIMIT", "NONE", "NOT", "NULL", "OR",
    "OUTBOUND", "REMOVE", "REPLACE", "RETURN", "SHORTEST_PATH", "SORT", "TRUE", "UPDATE",
    "UPSERT", "WINDOW", "WITH"});

// Whether `word` equals the upper-case `keyword` in any capitalisation.
constexpr bool equalsIgnoringCase(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (toUpper(word[i]) != keyword[i]) return false;
    }
    return true;
}

// Keyword slots: a word's length and the low five bits of its first and last
// characters (the same for a letter in either case) pick one slot, and no two
// keywords share one, so that a word is compared with one keyword at most.
constexpr std::size_t keywordSlotCount = 128;

constexpr std::size_t keywordSlot(std::string_view word) {
    const auto low5 = [](char c) { return static_cast<std::size_t>(c & 0x1F); };
    return (low5(word.front()) + 4 * low5(word.back()) + 24 * word.size()) % keywordSlotCount;
}

constexpr auto keywordSlots = [] {
    std::array<std::string_view, keywordSlotCount> slots{};
    for (const std::string_view word : reservedWords) {
        std::string_view& slot = slots[keywordSlot(word)];
        if (!slot.empty()) throw "every keyword has a slot of its own";
        slot = word;
    }
    return slots;
}();

// For each length, the low five bits of the keywords' first characters, a
// bit each: most words are told from every keyword by these alone.
constexpr auto keywordStarts = [] {
    std::array<std::uint32_t, 19> starts{};
    for (const std::string_view word : reservedWords) {
        if (word.size() >= starts.size()) throw "the table holds every keyword length";
        starts[word.size()] |= std::uint32_t{1} << (word.front() & 0x1F);
    }
    return starts;
}();

// A keyword, for a word of at least one character.
constexpr bool isKeyword(std::string_view word) {
    // An empty slot holds the empty word, which no word of its slot equals.
    return word.size() < keywordStarts.size() && ((keywordStarts[word.size()] >> (word.front() & 0x1F)) & 1) != 0 &&
           equalsIgnoringCase(word, keywordSlots[keywordSlot(word)]);
}

// Whether a word of letters, digits and underscores that begins with no digit
// may stand bare: a letter follows its leading underscores, and it is no
// keyword.
constexpr bool isPlainWord(std::string_view word) {
    if (word.front() == '_') {
        const std::size_t letter = word.find_first_not_of('_');
        if (letter == std::string_view::npos || isDigit(word[letter])) return false;
    }
    return !isKeyword(word);
}

#if defined(__SSE2__)
// Bit i set where byte i of v is a letter, a digit or an underscore. Setting
// bit 5 makes every letter lower case; a range test is a shift of the range
// to the bottom of the signed bytes and one comparison.
unsigned wordCharBits(__m128i v) {
    const auto within = [](__m128i x, char low, int count) {
        return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - low))),
                              _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    const __m128i letter = within(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digit = within(v, '0', 10);
    const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), underscore)));
}

// What a name holds: only letters, digits and underscores; those and points;
// or other characters too.
enum class NameChars { words, wordsAndPoints, others };

struct ShortName {
    NameChars chars;
    unsigned points = 0;  // for words and points: bit i set where character i is a point
};

// Copies a name of 4 to 16 characters as Cursor::copyShort does and tells
// what it holds, testing the words loaded for the copy: its first and last
// eight characters (or four), whose bits are then moved to their places.
inline ShortName copyShortTestingChars(char* to, const char* from, std::size_t n) {
    __m128i v;
    std::size_t half;
    if (n >= 8) {
        const auto [head, tail] = copyOverlapping<std::uint64_t>(to, from, n);
        v = _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
        half = 8;
    } else {
        const auto [head, tail] = copyOverlapping<std::uint32_t>(to, from, n);
        v = _mm_set_epi64x(0, static_cast<long long>(head | (std::uint64_t{tail} << 32)));
        half = 4;
    }
    const unsigned all = (1u << (2 * half)) - 1;
    const unsigned words = wordCharBits(v) & all;
    if (words == all) return {NameChars::words};
    const auto points = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))) & all;
    if ((words | points) != all) return {NameChars::others};
    const unsigned firstHalf = (1u << half) - 1;
    return {NameChars::wordsAndPoints, (points & firstHalf) | ((points >> half) << (n - half))};
}
#endif

}  // namespace

bool isIdentifier(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '_') ++i;
    if (i == text.size() || !isLetter(text[i])) return false;
    for (++i; i < text.size(); ++i) {
        if (!isWordChar(text[i])) return false;
    }
    return true;
}

bool isReservedWord(std::string_view word) { return !word.empty() && isKeyword(word); }

// Most names are a single word. With SSE2, a name of 4 to 16 characters is
// copied and its characters tested at once; otherwise scans tell.
char* Cursor::nameAt(char* at, std::string_view name) {
#if defined(__SSE2__)
    if (name.size() >= 4 && name.size() <= 16) {
        if (copyShortTestingChars(at, name.data(), name.size()).chars == NameChars::words && !isDigit(name.front()) &&
            isPlainWord(name)) {
            return at + name.size();
        }
        return backtickedAt(at, name);
    }
#endif
    if (isPlainName(name)) return copied(at, name);
    return backtickedAt(at, name);
}

// With SSE2, an attribute of 4 to 16 characters is copied and its characters
// tested at once, which tells a single word, a path and any other name apart.
// Otherwise a scan of its first word tells a single word, and other names go
// on to pathAt from that word's end.
char* Cursor::attributeAt(char* at, std::string_view name) {
#if defined(__SSE2__)
    if (name.size() >= 4 && name.size() <= 16) {
        const ShortName shortName = copyShortTestingChars(at, name.data(), name.size());
        switch (shortName.chars) {
        case NameChars::words:
            if (isDigit(name.front())) return backtickedAt(at, name);
            if (isPlainWord(name)) return at + name.size();
            return wordInBackticksAt(at, name);
        case NameChars::wordsAndPoints:
            return shortPathAt(at, name, shortName.points);
        case NameChars::others:
            return backtickedAt(at, name);
        }
    }
#endif
    const char* scan = name.data();
    const char* const end = scan + name.size();
    while (scan != end && isWordChar(*scan)) ++scan;
    if (scan != end || name.empty() || isDigit(name.front())) return pathAt(at, name, scan);
    if (isPlainWord(name)) return copied(at, name);
    return wordInBackticksAt(at, name);
}

// One scan checks that the name is a path and writes its words as it finds
// them, each bare or between backticks; should the name turn out to be no
// path, what was written goes, and the name is written whole in backticks.
// The first word's end is known.
char* Cursor::pathAt(char* const start, std::string_view name, const char* firstWordEnd) {
    char* to = start;
    const char* const end = name.data() + name.size();
    const char* wordStart = name.data();
    const char* at = firstWordEnd;
    for (;;) {
        // A word of letters, digits and underscores, followed by a point or
        // the end; anything else makes the name no path.
        if (at == wordStart || isDigit(*wordStart) || (at != end && *at != '.')) return backtickedAt(start, name);
        const std::string_view word(wordStart, at);
        to = isPlainWord(word) ? copied(to, word) : wordInBackticksAt(to, word);
        if (at == end) return to;
        *to++ = '.';
        wordStart = ++at;
        while (at != end && isWordChar(*at)) ++at;
    }
}

#if defined(__SSE2__)
// A name of words and points, with its points known: writes it as a path
// when every word is one, else whole between backticks.
char* Cursor::shortPathAt(char* const start, std::string_view name, unsigned points) {
    char* to = start;
    for (std::size_t wordStart = 0;;) {
        const std::size_t wordEnd = points == 0 ? name.size() : static_cast<std::size_t>(std::countr_zero(points));
        const std::string_view word = name.substr(wordStart, wordEnd - wordStart);
        if (word.empty() || isDigit(word.front())) return backtickedAt(start, name);
        to = isPlainWord(word) ? copied(to, word) : wordInBackticksAt(to, word);
        if (wordEnd == name.size()) return to;
        *to++ = '.';
        wordStart = wordEnd + 1;
        points &= points - 1;
    }
}
#endif

// A word holds only letters, digits and underscores: nothing to escape.
char* Cursor::wordInBackticksAt(char* at, std::string_view word) {
    *at++ = '`';
    at = copied(at, word);
    *at++ = '`';
    return at;
}

namespace {

// The number literal test, here for writeBare to have in line.
constexpr bool numberLiteral(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    if (at != end && *at == '-') ++at;
    if (at == end || !isDigit(*at)) return false;
    if (*at++ != '0') {
        while (at != end && isDigit(*at)) ++at;
    }
    if (at == end) return true;
    if (*at++ != '.' || at == end) return false;
    while (at != end && isDigit(*at)) ++at;
    return at == end;
}

// Whether any of the eight bytes of word is `first` or `second`. A byte of
// word ^ c is zero exactly where word holds c, and subtracting one from each
// byte sets the top bit of a zero byte that had it clear: exact as a yes or
// no, whatever the borrows do to the bytes above the first zero.
template <char first, char second>
constexpr bool holdsEither(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    const auto zeroBytes = [](std::uint64_t x) { return (x - ones) & ~x & (ones << 7); };
    return (zeroBytes(word ^ (ones * static_cast<unsigned char>(first))) |
            zeroBytes(word ^ (ones * static_cast<unsigned char>(second)))) != 0;
}

// The same for the sixteen bytes of two words; with SSE2, one comparison of
// all sixteen with each character.
template <char first, char second>
bool holdsEither(std::uint64_t low, std::uint64_t high) {
#if defined(__SSE2__)
    const __m128i v = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(first)), _mm_cmpeq_epi8(v, _mm_set1_epi8(second)));
    return _mm_movemask_epi8(found) != 0;
#else
    return holdsEither<first, second>(low) || holdsEither<first, second>(high);
#endif
}

// Copies n <= 16 characters as Cursor::copyShort does, and tells whether
// they hold `first` or `second`: the words loaded for the copy are the words
// tested. Bytes that a short text leaves empty in a word are zero, which is
// neither character (both are printable).
template <char first, char second>
bool copyShortHoldingEither(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        const auto [head, tail] = copyOverlapping<std::uint64_t>(to, from, n);
        return holdsEither<first, second>(head, tail);
    }
    if (n >= 4) {
        const auto [head, tail] = copyOverlapping<std::uint32_t>(to, from, n);
        return holdsEither<first, second>(head | (std::uint64_t{tail} << 32), 0);
    }
    if (n >= 2) {
        const auto [head, tail] = copyOverlapping<std::uint16_t>(to, from, n);
        return holdsEither<first, second>(head | (std::uint64_t{tail} << 16), 0);
    }
    if (n == 0) return false;
    *to = *from;
    return *from == first || *from == second;
}

// Whether a text of sixteen characters or more holds `first` or `second`,
// tested sixteen bytes at a time. Every load lies within the text: the tail
// is the last sixteen bytes, overlapping what was tested.
template <char first, char second>
bool holdsEither(std::string_view text) {
    const char* at = text.data();
    std::size_t n = text.size();
    std::uint64_t low;
    std::uint64_t high;
    for (; n > 16; at += 16, n -= 16) {
        std::memcpy(&low, at, 8);
        std::memcpy(&high, at + 8, 8);
        if (holdsEither<first, second>(low, high)) return true;
    }
    std::memcpy(&low, at + n - 16, 8);
    std::memcpy(&high, at + n - 8, 8);
    return holdsEither<first, second>(low, high);
}

// The escaping itself, kept out of line for the few texts that need it.
template <char first, char second>
[[gnu::noinline]] char* writeEscapedAt(char* to, std::string_view text) {
    for (const char c : text) {
        if (c == first || c == second) *to++ = '\\';
        *to++ = c;
    }
    return to;
}

// Writes text at `to` with a backslash before every `first` and every
// `second`, and returns the end of what it wrote. Most texts hold neither:
// they are tested a word at a time and copied, a short one by the same loads.
template <char first, char second>
char* writeEscaped(char* to, std::string_view text) {
    if (text.size() <= 16) {
        if (!copyShortHoldingEither<first, second>(to, text.data(), text.size())) return to + text.size();
    } else if (!holdsEither<first, second>(text)) {
        std::memcpy(to, text.data(), text.size());
        return to + text.size();
    }
    return writeEscapedAt<first, second>(to, text);
}

}  // namespace

bool isNumberLiteral(std::string_view text) { return numberLiteral(text); }

char* Cursor::quotedAt(char* at, std::string_view value) {
    *at++ = '"';
    at = writeEscaped<'"', '\\'>(at, value);
    *at++ = '"';
    return at;
}

char* Cursor::patternAt(char* at, std::string_view value) {
    std::memcpy(at, "\"%", 2);
    at = writeEscaped<'"', '\\'>(at + 2, value);
    std::memcpy(at, "%\"", 2);
    return at + 2;
}

char* Cursor::bareAt(char* at, std::string_view value) {
    if (numberLiteral(value) || value == "true" || value == "false") return copied(at, value);
    return quotedAt(at, value);
}

// "00" to "99", two characters a number.
constexpr auto digitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// An integer of two digits or more, or a negative one: the length first,
// then the digits from the last, two at a time.
char* Cursor::longIntAt(char* at, std::int64_t value) {
    const std::size_t length = decimalLength(value);
    std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    if (value < 0) *at = '-';
    char* const end = at + length;
    char* digit = end;
    while (magnitude >= 100) {
        digit -= 2;
        std::memcpy(digit, &digitPairs[2 * (magnitude % 100)], 2);
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        digit -= 2;
        std::memcpy(digit, &digitPairs[2 * magnitude], 2);
    } else {
        *--digit = static_cast<char>('0' + magnitude);
    }
    return end;
}

char* Cursor::backtickedAt(char* at, std::string_view name) {
    *at++ = '`';
    at = writeEscaped<'`', '\\'>(at, name);
    *at++ = '`';
    return at;
}

}  // namespace query2aql::aql
