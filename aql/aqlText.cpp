#include "aql/aqlText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace aql {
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
// Whether a word of letters, digits and underscores is an identifier: a
// letter follows its leading underscores.
bool isIdentifierWord(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size() && word[i] == '_') ++i;
    return i < word.size() && isLetter(word[i]);
}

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

// The keywords grouped by length, so that a name is compared with the few
// keywords of its own length only.
struct KeywordsOfLength {
    std::array<std::string_view, 8> words{};
    std::size_t count = 0;
    std::uint32_t firstLetters = 0;  // bit c - 'A' for each first letter c
};

constexpr std::uint32_t letterBit(char upper) { return std::uint32_t{1} << (upper - 'A'); }

constexpr auto keywordsByLength = [] {
    std::size_t longest = 0;
    for (const std::string_view word : reservedWords) longest = std::max(longest, word.size());
    std::array<KeywordsOfLength, 19> table{};
    if (longest >= table.size()) throw "the table holds every keyword length";
    for (const std::string_view word : reservedWords) {
        KeywordsOfLength& group = table[word.size()];
        if (group.count == group.words.size()) throw "a group holds every keyword of its length";
        group.words[group.count++] = word;
        group.firstLetters |= letterBit(word.front());
    }
    return table;
}();

// How an attribute name is written, decided by one scan of it.
enum class AttributeForm {
    bare,           // a path whose every word is a plain name: unchanged
    pathOfMixed,    // a path with some words that need backticks
    backticked,     // no path: whole between backticks
};

AttributeForm attributeForm(std::string_view name) {
    const char* at = name.data();
    const char* const end = at + name.size();
    bool allPlain = true;
    for (;;) {
        const char* const word = at;
        while (at != end && isWordChar(*at)) ++at;
        // A word of letters, digits and underscores, followed by a point or
        // the end; anything else makes the name no path.
        if (at == word || isDigit(*word) || (at != end && *at != '.')) return AttributeForm::backticked;
        allPlain = allPlain && isIdentifierWord({word, at}) && !isReservedWord({word, at});
        if (at == end) return allPlain ? AttributeForm::bare : AttributeForm::pathOfMixed;
        ++at;  // the point
    }
}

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

bool isReservedWord(std::string_view word) {
    if (word.size() >= keywordsByLength.size()) return false;
    const KeywordsOfLength& group = keywordsByLength[word.size()];
    // Most names share no first letter with the keywords of their length.
    const char first = toUpper(word.empty() ? '\0' : word.front());
    if (first < 'A' || first > 'Z' || !(group.firstLetters & letterBit(first))) return false;
    for (std::size_t i = 0; i < group.count; ++i) {
        if (equalsIgnoringCase(word, group.words[i])) return true;
    }
    return false;
}

void Cursor::writeName(std::string_view name) {
    if (isPlainName(name)) {
        append(name);
    } else {
        writeBackticked(name);
    }
}

void Cursor::writeAttribute(std::string_view name) {
    switch (attributeForm(name)) {
    case AttributeForm::bare:
        append(name);
        return;
    case AttributeForm::backticked:
        writeBackticked(name);
        return;
    case AttributeForm::pathOfMixed:
        // Words hold only letters, digits and underscores: nothing to escape.
        for (std::size_t wordStart = 0;;) {
            const std::size_t point = name.find('.', wordStart);
            const std::string_view word = name.substr(wordStart, point - wordStart);
            if (isPlainName(word)) {
                append(word);
            } else {
                push_back('`');
                append(word);
                push_back('`');
            }
            if (point == std::string_view::npos) return;
            push_back('.');
            wordStart = point + 1;
        }
    }
}

bool isNumberLiteral(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    if (i == text.size() || !isDigit(text[i])) return false;
    if (text[i++] != '0') {
        while (i < text.size() && isDigit(text[i])) ++i;
    }
    if (i == text.size()) return true;
    if (text[i++] != '.' || i == text.size()) return false;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) return false;
    }
    return true;
}

void Cursor::writeQuoted(std::string_view value) {
    push_back('"');
    writeEscaped(value, '"', '\\');
    push_back('"');
}

void Cursor::writePattern(std::string_view value) {
    append("\"%");
    writeEscaped(value, '"', '\\');
    append("%\"");
}

void Cursor::writeBare(std::string_view value) {
    if (isNumberLiteral(value) || value == "true" || value == "false") {
        append(value);
    } else {
        writeQuoted(value);
    }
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

void Cursor::writeInt(std::int64_t value) {
    // Indices and depths are mostly one digit.
    if (value >= 0 && value < 10) {
        *at_++ = static_cast<char>('0' + value);
        return;
    }
    // The length first, then the digits from the last, two at a time.
    const std::size_t length = decimalLength(value);
    std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    if (value < 0) *at_ = '-';
    char* digit = at_ + length;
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
    at_ += length;
}

namespace {

// Whether any of the eight bytes of word is c. A byte of word ^ c is zero
// exactly where word holds c, and subtracting one from each byte sets the
// top bit of a zero byte that had it clear: exact as a yes or no, whatever
// the borrows do to the bytes above the first zero.
constexpr bool hasByte(std::uint64_t word, char c) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t x = word ^ (ones * static_cast<unsigned char>(c));
    return ((x - ones) & ~x & (ones << 7)) != 0;
}

// Whether text holds `first` or `second`, tested eight bytes at a time. Every
// load lies within the text: a tail shorter than eight bytes is the last
// eight bytes, overlapping what was tested; a text shorter than eight is
// read as two overlapping halves, or byte by byte. Bytes outside the text
// are zero, which is neither character (both are printable).
bool holdsEither(std::string_view text, char first, char second) {
    const char* at = text.data();
    std::size_t n = text.size();
    std::uint64_t word = 0;
    if (n < 8) {
        if (n >= 4) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, at, 4);
            std::memcpy(&tail, at + n - 4, 4);
            word = head | (std::uint64_t{tail} << 32);
        } else if (n != 0) {
            word = static_cast<unsigned char>(at[0]) | (static_cast<unsigned char>(at[n / 2]) << 8) |
                   (static_cast<unsigned char>(at[n - 1]) << 16);
        }
        return hasByte(word, first) || hasByte(word, second);
    }
    for (; n > 8; at += 8, n -= 8) {
        std::memcpy(&word, at, 8);
        if (hasByte(word, first) || hasByte(word, second)) return true;
    }
    std::memcpy(&word, at + n - 8, 8);
    return hasByte(word, first) || hasByte(word, second);
}

}  // namespace

// Writes text with a backslash before every `first` and every `second`.
// Most texts hold neither: they are tested a word at a time, then copied.
void Cursor::writeEscaped(std::string_view text, char first, char second) {
    if (!holdsEither(text, first, second)) {
        append(text);
        return;
    }
    // A local position: a store through a char pointer could change the
    // member, which would then be reloaded and stored for every character.
    char* at = at_;
    for (const char c : text) {
        if (c == first || c == second) *at++ = '\\';
        *at++ = c;
    }
    at_ = at;
}

void Cursor::writeBackticked(std::string_view name) {
    push_back('`');
    writeEscaped(name, '`', '\\');
    push_back('`');
}

}  // namespace aql
