// The writers of names and values: each name or value is scanned once to
// decide its form, then copied; one of up to 16 characters is copied by the
// very loads that test it (chunkScan.h).
#include "query2aql/aql/detail/aqlText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "query2aql/aql/detail/chunkScan.h"

namespace query2aql::aql::detail {
namespace {

constexpr char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The keywords that cannot stand as a bare name.
constexpr auto keywords = std::to_array<std::string_view>({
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
    for (const std::string_view keyword : keywords) {
        std::string_view& slot = slots[keywordSlot(keyword)];
        if (!slot.empty()) throw "every keyword has a slot of its own";
        slot = keyword;
    }
    return slots;
}();

// For each length, the low five bits of the keywords' first characters, a
// bit each: most words are told from every keyword by these alone.
constexpr auto keywordStarts = [] {
    std::array<std::uint32_t, 19> starts{};
    for (const std::string_view keyword : keywords) {
        if (keyword.size() >= starts.size()) throw "the table holds every keyword length";
        starts[keyword.size()] |= std::uint32_t{1} << (keyword.front() & 0x1F);
    }
    return starts;
}();

// A keyword, for a word of at least one character.
constexpr bool isNonEmptyKeyword(std::string_view word) {
    // An empty slot holds the empty word, which no word of its slot equals.
    return word.size() < keywordStarts.size() && ((keywordStarts[word.size()] >> (word.front() & 0x1F)) & 1) != 0 &&
           equalsIgnoringCase(word, keywordSlots[keywordSlot(word)]);
}

// Whether a word of word characters that begins with no digit may stand bare:
// a letter follows its leading underscores, and it is no keyword.
constexpr bool isPlainWord(std::string_view word) {
    if (word.front() == '_') {
        const std::size_t letter = word.find_first_not_of('_');
        if (letter == std::string_view::npos || isDigit(word[letter])) return false;
    }
    return !isNonEmptyKeyword(word);
}

// Writes text at `to` between `quote`s' escapes: a backslash before every
// `quote`, and every backslash of the text written `backslashes` times, each
// with a backslash before it. Returns the end of what it wrote. Most texts
// hold neither character: they are tested a chunk at a time and copied, a
// short one by the same loads.
template <char quote, std::size_t backslashes = 1>
char* writeEscaped(char* to, std::string_view text) {
    if (text.size() <= 16) {
        if (!chunks::copyShortHolding<QuoteOrBackslash<quote>>(to, text.data(), text.size())) return to + text.size();
    } else if (!chunks::holds<QuoteOrBackslash<quote>>(text)) {
        return copyText(to, text);
    }
    for (const char c : text) {
        if (c == '\\') {
            for (std::size_t i = 0; i < 2 * backslashes; ++i) *to++ = '\\';
            continue;
        }
        if (c == quote) *to++ = '\\';
        *to++ = c;
    }
    return to;
}

// A name whole between backticks.
char* writeBackticked(char* at, std::string_view name) {
    *at++ = '`';
    at = writeEscaped<'`'>(at, name);
    *at++ = '`';
    return at;
}

// A word holds only word characters: nothing to escape.
char* writeWordInBackticks(char* at, std::string_view word) {
    *at++ = '`';
    at = copyText(at, word);
    *at++ = '`';
    return at;
}

// A word of a path, bare or between backticks.
inline char* writePathWord(char* at, std::string_view word) {
    return isPlainWord(word) ? copyText(at, word) : writeWordInBackticks(at, word);
}

// A name of 4 to 16 characters, copied to `start` with its points known from
// the copy: writes it as a path when every word between the points is one,
// else whole between backticks. Kept out of line, as writePath is, so that
// the common names' path stays small: 52 instructions fewer for the
// two-relation conversion (Convert/TwoRelations in bench/conversionBench.cpp).
[[gnu::noinline]] char* writeShortPath(char* const start, std::string_view name, unsigned points) {
    char* to = start;
    for (std::size_t wordStart = 0;;) {
        const std::size_t wordEnd = points == 0 ? name.size() : static_cast<std::size_t>(std::countr_zero(points));
        const std::string_view word = name.substr(wordStart, wordEnd - wordStart);
        if (word.empty() || isDigit(word.front())) return writeBackticked(start, name);
        to = writePathWord(to, word);
        if (wordEnd == name.size()) return to;
        *to++ = '.';
        wordStart = wordEnd + 1;
        points &= points - 1;
    }
}

// Any other attribute: one scan checks that the name is a path and writes its
// words as it finds them; should the name turn out to be no path, what was
// written goes, and the name is written whole in backticks. Out of line, as
// writeShortPath is: in line, the two take the k = 100 chain 3,400
// instructions more (Convert/Chain in bench/conversionBench.cpp).
[[gnu::noinline]] char* writePath(char* const start, std::string_view name) {
    char* to = start;
    const char* const end = name.data() + name.size();
    const char* wordStart = name.data();
    for (;;) {
        const char* at = wordStart;
        while (at != end && isWordChar(*at)) ++at;
        // A word followed by a point or the end; anything else makes the
        // name no path.
        if (at == wordStart || isDigit(*wordStart) || (at != end && *at != '.')) return writeBackticked(start, name);
        to = writePathWord(to, std::string_view(wordStart, at));
        if (at == end) return to;
        *to++ = '.';
        wordStart = at + 1;
    }
}

// isNumberLiteral, here for writeBare to have in line.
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

}  // namespace

bool isIdentifier(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '_') ++i;
    if (i == text.size() || !isLetter(text[i])) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.end(), isWordChar);
}

bool isKeyword(std::string_view word) { return !word.empty() && isNonEmptyKeyword(word); }

bool isNumberLiteral(std::string_view text) { return numberLiteral(text); }

char* writeInteger(char* at, std::int64_t value) { return std::to_chars(at, at + 20, value).ptr; }

// Most names are a single word of 4 to 16 characters, copied and tested at once.
char* writeName(char* at, std::string_view name) {
    if (name.size() >= 4 && name.size() <= 16) {
        if (chunks::copyScanningName(at, name.data(), name.size()).kind == NameKind::Word &&
            !isDigit(name.front()) && isPlainWord(name)) {
            return at + name.size();
        }
        return writeBackticked(at, name);
    }
    if (isPlainName(name)) return copyText(at, name);
    return writeBackticked(at, name);
}

// An attribute of 4 to 16 characters is copied and tested at once, which
// tells a single word, a path and any other name apart.
char* writeAttribute(char* at, std::string_view name) {
    if (name.size() >= 4 && name.size() <= 16) {
        const NameScan scan = chunks::copyScanningName(at, name.data(), name.size());
        switch (scan.kind) {
        case NameKind::Word:
            if (isDigit(name.front())) return writeBackticked(at, name);
            if (isPlainWord(name)) return at + name.size();
            return writeWordInBackticks(at, name);
        case NameKind::Path:
            return writeShortPath(at, name, scan.points);
        case NameKind::Other:
            return writeBackticked(at, name);
        }
    }
    // A scan of the first word tells a single word; any other name is left
    // to writePath.
    std::size_t wordEnd = 0;
    while (wordEnd < name.size() && isWordChar(name[wordEnd])) ++wordEnd;
    if (wordEnd != name.size() || name.empty() || isDigit(name.front())) return writePath(at, name);
    if (isPlainWord(name)) return copyText(at, name);
    return writeWordInBackticks(at, name);
}

char* writeQuoted(char* at, std::string_view value) {
    *at++ = '"';
    at = writeEscaped<'"'>(at, value);
    *at++ = '"';
    return at;
}

// A backslash is the LIKE pattern's own escape character, so each of the
// value's backslashes is doubled in the pattern, to match a backslash, before
// the literal escapes them in turn; the wildcards % and _ keep their meaning.
char* writePattern(char* at, std::string_view value) {
    std::memcpy(at, "\"%", 2);
    at = writeEscaped<'"', 2>(at + 2, value);
    std::memcpy(at, "%\"", 2);
    return at + 2;
}

char* writeBare(char* at, std::string_view value) {
    if (numberLiteral(value) || value == "true" || value == "false") return copyText(at, value);
    return writeQuoted(at, value);
}

}  // namespace query2aql::aql::detail
