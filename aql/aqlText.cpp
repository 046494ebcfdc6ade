#include "aql/aqlText.h"

#include <algorithm>
#include <charconv>

namespace aql {
namespace {

// ASCII ranges tested by hand, because <cctype> depends on the locale.
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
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
};

constexpr auto keywordsByLength = [] {
    std::size_t longest = 0;
    for (const std::string_view word : reservedWords) longest = std::max(longest, word.size());
    std::array<KeywordsOfLength, 19> table{};
    if (longest >= table.size()) throw "the table holds every keyword length";
    for (const std::string_view word : reservedWords) {
        KeywordsOfLength& group = table[word.size()];
        if (group.count == group.words.size()) throw "a group holds every keyword of its length";
        group.words[group.count++] = word;
    }
    return table;
}();

// Appends text with a backslash before every `first` and every `second`.
void writeEscaped(std::string& out, std::string_view text, char first, char second) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != first && text[i] != second) continue;
        out.append(text.data() + copied, i - copied);
        out.push_back('\\');
        copied = i;  // the character itself goes with the next piece
    }
    out.append(text.data() + copied, text.size() - copied);
}

void writeBackticked(std::string& out, std::string_view name) {
    out.push_back('`');
    writeEscaped(out, name, '`', '\\');
    out.push_back('`');
}

// How an attribute name is written, decided by one scan of it.
enum class AttributeForm {
    bare,           // a path whose every word is a plain name: unchanged
    pathOfMixed,    // a path with some words that need backticks
    backticked,     // no path: whole between backticks
};

AttributeForm attributeForm(std::string_view name) {
    bool allPlain = true;
    std::size_t wordStart = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '.') {
            if (!isWordChar(name[i])) return AttributeForm::backticked;
            continue;
        }
        const std::string_view word = name.substr(wordStart, i - wordStart);
        if (word.empty() || isDigit(word.front())) return AttributeForm::backticked;
        allPlain = allPlain && isPlainName(word);
        wordStart = i + 1;
    }
    return allPlain ? AttributeForm::bare : AttributeForm::pathOfMixed;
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
    for (std::size_t i = 0; i < group.count; ++i) {
        if (equalsIgnoringCase(word, group.words[i])) return true;
    }
    return false;
}

void writeName(std::string& out, std::string_view name) {
    if (isPlainName(name)) {
        out.append(name);
    } else {
        writeBackticked(out, name);
    }
}

void writeAttribute(std::string& out, std::string_view name) {
    switch (attributeForm(name)) {
    case AttributeForm::bare:
        out.append(name);
        return;
    case AttributeForm::backticked:
        writeBackticked(out, name);
        return;
    case AttributeForm::pathOfMixed:
        // Words hold only letters, digits and underscores: nothing to escape.
        for (std::size_t wordStart = 0;;) {
            const std::size_t point = name.find('.', wordStart);
            const std::string_view word = name.substr(wordStart, point - wordStart);
            if (isPlainName(word)) {
                out.append(word);
            } else {
                out.push_back('`');
                out.append(word);
                out.push_back('`');
            }
            if (point == std::string_view::npos) return;
            out.push_back('.');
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

void writeQuoted(std::string& out, std::string_view value) {
    out.push_back('"');
    writeEscaped(out, value, '"', '\\');
    out.push_back('"');
}

void writePattern(std::string& out, std::string_view value) {
    out.append("\"%");
    writeEscaped(out, value, '"', '\\');
    out.append("%\"");
}

void writeBare(std::string& out, std::string_view value) {
    if (isNumberLiteral(value) || value == "true" || value == "false") {
        out.append(value);
    } else {
        writeQuoted(out, value);
    }
}

void writeInt(std::string& out, std::int64_t value) {
    std::array<char, 24> digits;  // 20 characters hold every 64-bit value
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ec;  // cannot fail: the buffer holds the longest value
    out.append(digits.data(), end);
}

}  // namespace aql
