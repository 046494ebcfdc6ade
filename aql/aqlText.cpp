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

// The keywords that cannot stand as a bare name, in byte order for the search.
constexpr auto reservedWords = std::to_array<std::string_view>({
    "AGGREGATE", "ALL", "ALL_SHORTEST_PATHS", "AND", "ANY", "ASC", "COLLECT", "DESC",
    "DISTINCT", "FALSE", "FILTER", "FOR", "GRAPH", "IN", "INBOUND", "INSERT", "INTO",
    "K_PATHS", "K_SHORTEST_PATHS", "LET", "LIKE", "LIMIT", "NONE", "NOT", "NULL", "OR",
    "OUTBOUND", "REMOVE", "REPLACE", "RETURN", "SHORTEST_PATH", "SORT", "TRUE", "UPDATE",
    "UPSERT", "WINDOW", "WITH"});
static_assert(std::ranges::is_sorted(reservedWords));

constexpr std::size_t longestReservedWord = [] {
    std::size_t longest = 0;
    for (const std::string_view word : reservedWords) longest = std::max(longest, word.size());
    return longest;
}();

// Appends text with a backslash before every character that `special` names.
void writeEscaped(std::string& out, std::string_view text, std::string_view special) {
    for (std::size_t at = text.find_first_of(special); at != std::string_view::npos;
         at = text.find_first_of(special)) {
        out.append(text.substr(0, at));
        out.push_back('\\');
        out.push_back(text[at]);
        text.remove_prefix(at + 1);
    }
    out.append(text);
}

void writeBackticked(std::string& out, std::string_view name) {
    out.push_back('`');
    writeEscaped(out, name, "`\\");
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
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.end(), isWordChar);
}

bool isReservedWord(std::string_view word) {
    if (word.size() < 2 || word.size() > longestReservedWord) return false;
    std::array<char, longestReservedWord> upper{};
    std::ranges::transform(word, upper.begin(), toUpper);
    return std::ranges::binary_search(reservedWords, std::string_view(upper.data(), word.size()));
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
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), isDigit);
}

void writeQuoted(std::string& out, std::string_view value) {
    out.push_back('"');
    writeEscaped(out, value, "\"\\");
    out.push_back('"');
}

void writePattern(std::string& out, std::string_view value) {
    out.append("\"%");
    writeEscaped(out, value, "\"\\");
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
