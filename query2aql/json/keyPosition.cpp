// The scan for a key path's place: the path read one step at a time, the
// document walked along it, every value off the path skipped with a count
// of the brackets open rather than a call per level.
#include "query2aql/json/keyPosition.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "query2aql/json/detail/keyMatch.h"
#include "query2aql/json/detail/syntaxScan.h"

namespace query2aql::json {
namespace {

// A path cuts a key longer than this many bytes short, after at most this
// many of its bytes (fewer where a character would be split), and marks the
// cut with "...".
constexpr std::size_t maxKeyInPath = 64;
constexpr std::size_t longestUTF8Sequence = 4;
constexpr std::string_view cutMark = "...";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool startsValue(char c) {
    return c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' || isDigit(c);
}
// What ends a number or a literal.
bool endsScalar(char c) {
    return isBlank(c) || c == ',' || c == ':' || c == '}' || c == ']' || c == '{' || c == '[' || c == '"';
}

// The value of four hex digits at text[at], or none.
std::optional<std::uint32_t> hexQuad(std::string_view text, std::size_t at) {
    if (text.size() < at + 4) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
    if (error != std::errc{} || end != text.data() + at + 4) return std::nullopt;
    return value;
}

void appendUTF8(std::uint32_t code, std::string& out) {
    const auto byte = [&](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// The text of a JSON string, given as it stands between its quotes, with its
// escapes decoded into out; false for an escape that JSON does not have or a
// surrogate that pairs with nothing.
bool decodeEscapes(std::string_view raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out.push_back(raw[i]);
            continue;
        }
        if (++i == raw.size()) return false;
        switch (raw[i]) {
            case '"':
            case '\\':
            case '/': out.push_back(raw[i]); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::optional<std::uint32_t> code = hexQuad(raw, i + 1);
                if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return false;
                i += 4;
                if (*code >= 0xD800 && *code <= 0xDBFF) {
                    const std::optional<std::uint32_t> low =
                        raw.substr(i + 1, 2) == "\\u" ? hexQuad(raw, i + 3) : std::nullopt;
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                    code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                    i += 6;
                }
                appendUTF8(*code, out);
                break;
            }
            default: return false;
        }
    }
    return true;
}

// A key as a step of a path names it. A key that ends in "..." may be one
// that the path cut short: then a longer key that begins with the bytes
// kept matches it too.
struct KeyName {
    std::string text;
    std::size_t kept = std::string::npos;  // the bytes kept of a key cut short, if it may be one

    [[nodiscard]] bool Matches(std::string_view key) const {
        if (detail::EqualFoldASCII(key, text)) return true;
        return kept != std::string::npos && key.size() > maxKeyInPath &&
               detail::EqualFoldASCII(key.substr(0, kept), std::string_view(text).substr(0, kept));
    }
};

// A key path, one step at a time: "relations[2].entityTo" is the key
// relations, the element 2, the key entityTo.
class PathSteps {
public:
    struct Step {
        bool element = false;
        KeyName key;            // a key's step
        std::size_t index = 0;  // an element's step
    };

    explicit PathSteps(std::string_view path) : rest_(path) {}

    [[nodiscard]] bool Done() const { return rest_.empty(); }

    // The next step, or none when the path is malformed there.
    std::optional<Step> Next() {
        const bool first = std::exchange(first_, false);
        if (rest_.starts_with("[\"")) return quotedKey();
        if (rest_.starts_with('[')) return element();
        if (!first) {
            if (!rest_.starts_with('.')) return std::nullopt;
            rest_.remove_prefix(1);
        }
        const std::size_t end = rest_.find_first_of(".[");
        const std::string_view name = rest_.substr(0, end);
        if (name.empty()) return std::nullopt;
        rest_.remove_prefix(name.size());
        Step step;
        step.key.text = name;
        return step;
    }

private:
    // ["..."]: a key written with JSON escapes.
    std::optional<Step> quotedKey() {
        std::size_t close = 2;
        while (close < rest_.size() && rest_[close] != '"') close += rest_[close] == '\\' ? 2 : 1;
        if (close >= rest_.size() || rest_.substr(close, 2) != "\"]") return std::nullopt;
        Step step;
        if (!decodeEscapes(rest_.substr(2, close - 2), step.key.text)) return std::nullopt;
        rest_.remove_prefix(close + 2);
        // A key cut short keeps 61 to 64 of its bytes: the cut backs up to a
        // character's first byte.
        const std::size_t kept = step.key.text.size() - std::min(step.key.text.size(), cutMark.size());
        if (step.key.text.ends_with(cutMark) && kept + longestUTF8Sequence > maxKeyInPath && kept <= maxKeyInPath)
            step.key.kept = kept;
        return step;
    }

    // [N]: an array's element.
    std::optional<Step> element() {
        const std::size_t close = rest_.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        Step step;
        step.element = true;
        const auto [end, error] = std::from_chars(rest_.data() + 1, rest_.data() + close, step.index);
        if (error != std::errc{} || end != rest_.data() + close) return std::nullopt;
        rest_.remove_prefix(close + 1);
        return step;
    }

    std::string_view rest_;
    bool first_ = true;
};

// The walk along a path. Each step leaves `at_` on the first byte of the
// value it found; a step that finds nothing, or meets text that is no JSON
// before it finds its key or element, ends the walk.
class Walk {
public:
    explicit Walk(std::string_view text) : text_(text) {}

    std::optional<std::size_t> Find(std::string_view path) {
        PathSteps steps(path);
        if (steps.Done()) return std::nullopt;
        skipBlanks();
        while (true) {
            std::optional<PathSteps::Step> step = steps.Next();
            if (!step) return std::nullopt;
            std::optional<std::size_t> found = step->element ? element(step->index) : member(step->key);
            if (!found || steps.Done()) return found;
        }
    }

private:
    [[nodiscard]] bool at(char c) const { return at_ < text_.size() && text_[at_] == c; }

    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
    }

    // Moves past the string that opens at at_; its text between the quotes
    // goes to inside. False when it is never closed.
    bool string(std::string_view& inside) {
        const std::size_t open = at_++;
        while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
        if (at_ >= text_.size()) return false;
        inside = text_.substr(open + 1, at_ - open - 1);
        ++at_;
        return true;
    }

    // Moves past the value that begins at at_; false where the text is no JSON.
    bool skipValue() {
        if (at_ >= text_.size()) return false;
        std::string_view inside;
        const char c = text_[at_];
        if (c == '"') return string(inside);
        if (c != '{' && c != '[') {
            const std::size_t start = at_;
            while (at_ < text_.size() && !endsScalar(text_[at_])) ++at_;
            return at_ > start;
        }
        // An object or an array, whatever it holds, to its matching bracket.
        std::size_t open = 0;
        while (at_ < text_.size()) {
            const char d = text_[at_];
            if (d == '"') {
                if (!string(inside)) return false;
                continue;
            }
            ++at_;
            if (d == '{' || d == '[') {
                ++open;
            } else if (d == '}' || d == ']') {
                if (--open == 0) return true;
            }
        }
        return false;
    }

    // Moves past the separator after a member or an element; false at the
    // container's end or where the text is no JSON.
    bool nextItem() {
        skipBlanks();
        if (!at(',')) return false;
        ++at_;
        skipBlanks();
        return true;
    }

    // The first member of the object at at_ whose key is key: the offset of
    // the key's opening quote, with at_ on the member's value.
    std::optional<std::size_t> member(const KeyName& key) {
        if (!at('{')) return std::nullopt;
        ++at_;
        skipBlanks();
        do {
            if (!at('"')) return std::nullopt;
            const std::size_t quote = at_;
            std::string_view raw;
            if (!string(raw)) return std::nullopt;
            skipBlanks();
            if (!at(':')) return std::nullopt;
            ++at_;
            skipBlanks();
            if (matches(key, raw)) return quote;
            if (!skipValue()) return std::nullopt;
        } while (nextItem());
        return std::nullopt;
    }

    // The element `index` of the array at at_: its offset, with at_ on it.
    std::optional<std::size_t> element(std::size_t index) {
        if (!at('[')) return std::nullopt;
        ++at_;
        skipBlanks();
        std::size_t i = 0;
        do {
            if (at_ >= text_.size() || !startsValue(text_[at_])) return std::nullopt;
            if (i++ == index) return at_;
            if (!skipValue()) return std::nullopt;
        } while (nextItem());
        return std::nullopt;
    }

    // Whether a key, as it stands between its quotes, is the step's key.
    bool matches(const KeyName& key, std::string_view raw) {
        if (raw.find('\\') == std::string_view::npos) return key.Matches(raw);
        return decodeEscapes(raw, decoded_) && key.Matches(decoded_);
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string decoded_;  // a key with escapes, decoded
};

}  // namespace

std::optional<errors::TextPosition> KeyPosition(std::string_view document, std::string_view path) {
    const std::optional<std::size_t> offset = Walk(document).Find(path);
    if (!offset) return std::nullopt;
    return detail::PositionAt(document, *offset);
}

}  // namespace query2aql::json
