// The writers of names, attributes and values: each is scanned once to
// decide its form, then copied.
#include "query2aql/aql/detail/aqlText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "query2aql/simd/wordScan.h"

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

// The length of the run of word characters at the start of text.
std::size_t wordLength(std::string_view text) { return simd::WordLength(text); }

// Writes text at `to` with a backslash before every `quote`, and every
// backslash of the text written `backslashes` times, each with a backslash
// before it. Returns the end of what it wrote. Most texts hold neither
// character: what comes before the first is copied whole. This and
// writePathWord are taken in line in both layouts' writers, where the
// compiler would otherwise call them: called, the convert rows of the gate
// are slower.
template <char quote, std::size_t backslashes = 1>
inline char* writeEscaped(char* to, std::string_view text) {
    const auto plain = std::ranges::find_if(text, [](char c) { return c == quote || c == '\\'; });
    to = copyText(to, {text.begin(), plain});
    for (const char c : std::string_view(plain, text.end())) {
        if (c == '\\') {
            for (std::size_t i = 0; i < 2 * backslashes; ++i) *to++ = '\\';
            continue;
        }
        if (c == quote) *to++ = '\\';
        *to++ = c;
    }
    return to;
}

// The text of a literal between its quotes: as writeEscaped, and in the
// compact layout its control characters and Unicode line breaks as escapes
// too. The escapes of the two kinds never meet: a line break is no quote or
// backslash, and the backslashes written before one are always even in
// number, so each escape reads as its own.
template <Layout layout, char quote, std::size_t backslashes = 1>
char* writeLiteralText(char* to, std::string_view text) {
    if constexpr (layout == Layout::Lines) {
        return writeEscaped<quote, backslashes>(to, text);
    } else {
        constexpr std::array<char, 2> escaped{quote, '\\'};
        for (;;) {
            const std::size_t plain = text.find_first_of(std::string_view(escaped.data(), escaped.size()));
            to = writeEscapedText(to, text.substr(0, plain), text::Form::LineSafeControls);
            if (plain == std::string_view::npos) return to;
            to = writeEscaped<quote, backslashes>(to, text.substr(plain, 1));
            text.remove_prefix(plain + 1);
        }
    }
}

// A name whole between backticks.
template <Layout layout>
char* writeBackticked(char* at, std::string_view name) {
    *at++ = '`';
    at = writeLiteralText<layout, '`'>(at, name);
    *at++ = '`';
    return at;
}

// A word of a path, bare or between backticks; it holds nothing to escape.
inline char* writePathWord(char* at, std::string_view word) {
    if (isPlainWord(word)) return copyText(at, word);
    *at++ = '`';
    at = copyText(at, word);
    *at++ = '`';
    return at;
}

template <Layout layout>
char* writeQuoted(char* at, std::string_view value) {
    *at++ = '"';
    at = writeLiteralText<layout, '"'>(at, value);
    *at++ = '"';
    return at;
}

// A backslash is the LIKE pattern's own escape character, so each of the
// value's backslashes is doubled in the pattern, to match a backslash, before
// the literal escapes them in turn; the wildcards % and _ keep their meaning.
template <Layout layout>
char* writePattern(char* at, std::string_view value) {
    at = copyText(at, "\"%");
    at = writeLiteralText<layout, '"', 2>(at, value);
    return copyText(at, "%\"");
}

}  // namespace

bool isIdentifier(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '_') ++i;
    if (i == text.size() || !isLetter(text[i])) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.end(), isWordChar);
}

bool isKeyword(std::string_view word) { return !word.empty() && isNonEmptyKeyword(word); }

template <Layout layout>
char* writeName(char* at, std::string_view name) {
    if (!name.empty() && !isDigit(name.front()) && wordLength(name) == name.size() && isPlainWord(name))
        return copyText(at, name);
    return writeBackticked<layout>(at, name);
}

// One scan checks that the name is a path and writes its words as it finds
// them; should the name turn out to be no path, what was written is written
// over with the whole name in backticks.
template <Layout layout>
char* writeAttribute(char* const at, std::string_view name) {
    char* to = at;
    for (std::string_view rest = name;;) {
        const std::size_t word = wordLength(rest);
        // A word followed by a point or the end; anything else makes the
        // name no path.
        if (word == 0 || isDigit(rest.front()) || (word != rest.size() && rest[word] != '.'))
            return writeBackticked<layout>(at, name);
        to = writePathWord(to, rest.substr(0, word));
        if (word == rest.size()) return to;
        *to++ = '.';
        rest.remove_prefix(word + 1);
    }
}

template <Layout layout>
char* writeValue(char* at, const Value& value) {
    switch (value.form) {
    case ValueForm::Pattern:
        return writePattern<layout>(at, value.text);
    case ValueForm::Bare:
        if (standsBare(value.text)) return copyText(at, value.text);
        break;
    case ValueForm::Quoted:
        break;
    }
    return writeQuoted<layout>(at, value.text);
}

template char* writeName<Layout::Lines>(char*, std::string_view);
template char* writeName<Layout::Compact>(char*, std::string_view);
template char* writeAttribute<Layout::Lines>(char*, std::string_view);
template char* writeAttribute<Layout::Compact>(char*, std::string_view);
template char* writeValue<Layout::Lines>(char*, const Value&);
template char* writeValue<Layout::Compact>(char*, const Value&);

char* writeEscapedText(char* at, std::string_view text, text::Form form) {
    constexpr std::size_t shortText = 64;
    if (text.size() <= shortText) {
        const std::size_t plain = text::PlainPrefix(text, form);
        at = copyText(at, text.substr(0, plain));
        if (plain == text.size()) return at;
        text.remove_prefix(plain);
    }
    return text::WriteEscaped(at, text, form);
}

void Buffer::grow(std::size_t n) {
    const std::size_t used = at_ == nullptr ? used_ : static_cast<std::size_t>(at_ - out_.data());
    const std::size_t size = std::max(2 * out_.size(), used + n);
    out_.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
}

// The indices of a long list mostly have two or three digits, written
// here without the general conversion's length count.
char* writeInteger(char* at, std::int64_t value) {
    if (value < 10 || value > 999) return std::to_chars(at, at + maxIntegerLength, value).ptr;
    const auto digit = [](std::int64_t d) { return static_cast<char>('0' + d); };
    if (value > 99) *at++ = digit(value / 100);
    *at++ = digit(value / 10 % 10);
    *at = digit(value % 10);
    return at + 1;
}

}  // namespace query2aql::aql::detail
