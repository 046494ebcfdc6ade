// The scan for where a refused document breaks: the grammar walked with a
// stack of open objects and arrays, byte by byte.
#include "query2aql/json/detail/syntaxScan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace query2aql::json::detail {
namespace {

constexpr std::string_view expectValue = "a value";
constexpr std::string_view expectKey = "a key";
constexpr std::string_view expectKeyOrClose = "a key or '}'";
constexpr std::string_view expectValueOrClose = "a value or ']'";
constexpr std::string_view expectColon = "':'";
constexpr std::string_view expectInObject = "',' or '}'";
constexpr std::string_view expectInArray = "',' or ']'";
constexpr std::string_view expectEnd = "the end of the document";
constexpr std::string_view expectDigit = "a digit";
constexpr std::string_view expectEscape = "an escape";
constexpr std::string_view expectHexDigits = "four hex digits";
constexpr std::string_view expectLowSurrogate = "a \\u escape of a low surrogate";
constexpr std::string_view expectQuote = "'\"'";
constexpr std::string_view expectUTF8 = "valid UTF-8";

// What a number the parser refuses is written as, for it to take the
// document: an integer above the 64-bit signed range, or a fraction.
constexpr std::string_view integerStandIn = "9223372036854775808";
constexpr std::string_view numberStandIn = "0e0";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool startsValue(char c) {
    return c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' || isDigit(c);
}
// What may follow a number or a literal: the parser takes a scalar to run up
// to the next blank or structural character.
bool endsScalar(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    const char c = text[at];
    return isBlank(c) || c == ',' || c == ':' || c == '}' || c == ']' || c == '{' || c == '[' || c == '"';
}

// The grammar of a whole document, one token at a time, with the objects
// and arrays open on a stack of their own.
class Grammar {
public:
    // onNumber, when given, is called with the offset and length of each
    // number as the scan passes it.
    explicit Grammar(std::string_view text, std::function<void(std::size_t, std::size_t)> onNumber = {})
        : text_(text), onNumber_(std::move(onNumber)) {}

    // The first break, if any.
    std::optional<SyntaxBreak> Scan() {
        skipBlanks();
        if (auto broken = value()) return broken;
        while (!open_.empty()) {
            skipBlanks();
            const bool inObject = open_.back() == '{';
            const bool first = justOpened_;
            justOpened_ = false;
            if (at_ < text_.size() && text_[at_] == (inObject ? '}' : ']')) {
                ++at_;
                open_.pop_back();
                continue;
            }
            if (!first) {
                if (at_ == text_.size() || text_[at_] != ',') return SyntaxBreak{at_, inObject ? expectInObject : expectInArray};
                ++at_;
                skipBlanks();
            } else if (at_ == text_.size() || !(inObject ? text_[at_] == '"' : startsValue(text_[at_]))) {
                return SyntaxBreak{at_, inObject ? expectKeyOrClose : expectValueOrClose};
            }
            if (auto broken = inObject ? member() : value()) return broken;
        }
        skipBlanks();
        if (at_ != text_.size()) return SyntaxBreak{at_, expectEnd};
        return std::nullopt;
    }

private:
    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
    }

    // What should follow a value that has ended.
    [[nodiscard]] std::string_view afterValue() const {
        return open_.empty() ? expectEnd : open_.back() == '{' ? expectInObject : expectInArray;
    }

    // A key, its colon and its value.
    std::optional<SyntaxBreak> member() {
        if (at_ == text_.size() || text_[at_] != '"') return SyntaxBreak{at_, expectKey};
        if (auto broken = string()) return broken;
        skipBlanks();
        if (at_ == text_.size() || text_[at_] != ':') return SyntaxBreak{at_, expectColon};
        ++at_;
        skipBlanks();
        return value();
    }

    // A value: a scalar whole, or the opening of an object or array, whose
    // members or items the loop in Scan reads.
    std::optional<SyntaxBreak> value() {
        if (at_ == text_.size()) return SyntaxBreak{at_, expectValue};
        const char c = text_[at_];
        switch (c) {
            case '{':
            case '[':
                if (open_.size() == maxDepth) return SyntaxBreak{at_, {}};
                open_.push_back(c);
                justOpened_ = true;
                ++at_;
                return std::nullopt;
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default:
                if (c == '-' || isDigit(c)) return number();
                return SyntaxBreak{at_, expectValue};
        }
    }

    std::optional<SyntaxBreak> literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word || !endsScalar(text_, at_ + word.size()))
            return SyntaxBreak{at_, word};
        at_ += word.size();
        return std::nullopt;
    }

    std::optional<SyntaxBreak> digits() {
        if (at_ == text_.size() || !isDigit(text_[at_])) return SyntaxBreak{at_, expectDigit};
        while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
        return std::nullopt;
    }

    std::optional<SyntaxBreak> number() {
        const std::size_t start = at_;
        if (text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else if (auto broken = digits()) {
            return broken;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (auto broken = digits()) return broken;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (auto broken = digits()) return broken;
        }
        if (!endsScalar(text_, at_)) return SyntaxBreak{at_, afterValue()};
        if (onNumber_) onNumber_(start, at_ - start);
        return std::nullopt;
    }

    // A string from its opening quote: escapes must be whole, surrogates
    // paired, control characters escaped.
    std::optional<SyntaxBreak> string() {
        ++at_;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return std::nullopt;
            }
            if (c < 0x20) return SyntaxBreak{at_, expectEscape};
            if (c != '\\') {
                ++at_;
                continue;
            }
            const std::size_t escape = at_;
            if (at_ + 1 == text_.size()) return SyntaxBreak{text_.size(), expectQuote};
            const char kind = text_[at_ + 1];
            if (kind != 'u') {
                if (std::string_view("\"\\/bfnrt").find(kind) == std::string_view::npos) return SyntaxBreak{escape, expectEscape};
                at_ += 2;
                continue;
            }
            const std::optional<unsigned> unit = hexUnit(at_ + 2);
            if (!unit) return SyntaxBreak{escape, expectHexDigits};
            at_ += 6;
            if (*unit >= 0xDC00 && *unit <= 0xDFFF) return SyntaxBreak{escape, {}};
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                const std::optional<unsigned> low =
                    text_.substr(at_, 2) == "\\u" ? hexUnit(at_ + 2) : std::nullopt;
                if (!low || *low < 0xDC00 || *low > 0xDFFF) return SyntaxBreak{at_, expectLowSurrogate};
                at_ += 6;
            }
        }
        return SyntaxBreak{text_.size(), expectQuote};
    }

    // The four hex digits at from as a UTF-16 unit.
    std::optional<unsigned> hexUnit(std::size_t from) const {
        if (from + 4 > text_.size()) return std::nullopt;
        unsigned unit = 0;
        for (std::size_t i = from; i < from + 4; ++i) {
            const char c = text_[i];
            if (!isHex(c)) return std::nullopt;
            unit = unit * 16 + static_cast<unsigned>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return unit;
    }

    std::string_view text_;
    std::function<void(std::size_t, std::size_t)> onNumber_;
    std::size_t at_ = 0;
    std::vector<char> open_;   // the objects and arrays open, '{' or '['
    bool justOpened_ = false;  // the last one open has no member or item yet
};

// The first byte of the first sequence that is no valid UTF-8: overlong
// forms, surrogates and points beyond U+10FFFF are invalid.
std::optional<SyntaxBreak> findInvalidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || i + length > text.size()) return SyntaxBreak{i, expectUTF8};
        std::uint32_t point = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto follow = static_cast<unsigned char>(text[i + k]);
            if ((follow & 0xC0) != 0x80) return SyntaxBreak{i, expectUTF8};
            point = (point << 6) | (follow & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return SyntaxBreak{i, expectUTF8};
        i += length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SyntaxBreak> FindSyntaxBreak(std::string_view document, simdjson::error_code) {
    // The parser's kernels meet the faults of one document in different
    // orders (some check every string and byte before the structure, some as
    // they go), so which fault it names depends on the processor. The place
    // is the first fault in the text whatever the parser met first: where
    // the grammar breaks or where bytes are no UTF-8, whichever comes first,
    // the bytes where both are at one place, being the narrower reason.
    std::optional<SyntaxBreak> grammar = Grammar(document).Scan();
    std::optional<SyntaxBreak> bytes = findInvalidUTF8(document);
    if (bytes && (!grammar || bytes->offset <= grammar->offset)) return bytes;
    return grammar;
}

bool ReplaceRefusedNumbers(char* document, std::size_t size) {
    const std::string_view text(document, size);
    simdjson::dom::parser parser;
    std::string token;
    bool replaced = false;
    // Only a long number, or one with an exponent, can fall outside what the
    // parser takes; the parser itself says whether it does.
    const auto refused = [&](std::size_t offset, std::size_t length) {
        token.assign(text.substr(offset, length));
        simdjson::dom::element element;
        return parser.parse(simdjson::padded_string(token)).get(element) == simdjson::NUMBER_ERROR;
    };
    Grammar(text, [&](std::size_t offset, std::size_t length) {
        const std::string_view number = text.substr(offset, length);
        const bool whole = number.find_first_of(".eE") == std::string_view::npos;
        if (length < 19 && whole) return;
        if (!refused(offset, length)) return;
        // A whole number the parser refuses has 19 digits or more beside its
        // sign; 2^63, the integer that stands in for it, has 19.
        const std::string_view standIn = whole ? integerStandIn : numberStandIn;
        std::memcpy(document + offset, standIn.data(), standIn.size());
        std::memset(document + offset + standIn.size(), ' ', length - standIn.size());
        replaced = true;
    }).Scan();
    return replaced;
}

errors::TextPosition PositionAt(std::string_view document, std::size_t offset) {
    errors::TextPosition position{.Offset = offset, .Line = 1, .Column = 1};
    const std::string_view before = document.substr(0, offset);
    const std::size_t lastFeed = before.rfind('\n');
    for (const char c : before) position.Line += c == '\n';
    position.Column = lastFeed == std::string_view::npos ? offset + 1 : offset - lastFeed;
    return position;
}

}  // namespace query2aql::json::detail
