// An independent check of bind mode, for the fuzz targets and the tests: the
// bind variables must be one JSON object whose members are exactly the
// parameters the text uses, numbered in order, each collection name bound
// once, and putting each bound value's inline literal back in place of its
// parameter must give the inline text.
//
//   std::string text = *service.ConvertQuery(a);
//   query2aql::aql::BoundQuery bound = *service.ConvertQueryBind(b);
//   if (auto fault = fuzzkit::CheckBoundQuery(bound.Query, bound.BindVars, text)) std::puts(fault->c_str());
//
// It shares no code with the converter: its JSON reader and its literal
// writers are its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/queryTextCheck.h"

namespace fuzzkit {

// One member of the bind variables: a string, or a number or boolean as written.
struct BoundValue {
    bool isString = false;
    std::string text;  // the decoded string, or the number's or boolean's token
};

// Reads a JSON object of strings, numbers and booleans, strictly; bytes of
// 0x80 and above are taken as they are.
class BindVarsReader {
public:
    explicit BindVarsReader(std::string_view json) : json_(json) {}

    std::optional<std::map<std::string, BoundValue>> read(std::string& fault) {
        std::map<std::string, BoundValue> members;
        if (!take('{')) return failed(fault, "the bind variables are no JSON object");
        if (!take('}')) {
            do {
                auto key = string();
                if (!key || !take(':')) return failed(fault, "a bad member name in the bind variables");
                auto value = member();
                if (!value) return failed(fault, "a bad value in the bind variables");
                if (!members.emplace(std::move(*key), std::move(*value)).second)
                    return failed(fault, "a member declared twice in the bind variables");
            } while (take(','));
            if (!take('}')) return failed(fault, "the bind variables' object is not closed");
        }
        if (at_ != json_.size()) return failed(fault, "text after the bind variables' object");
        return members;
    }

private:
    static std::nullopt_t failed(std::string& fault, std::string_view what) {
        fault = what;
        return std::nullopt;
    }

    bool take(char c) {
        if (at_ < json_.size() && json_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    std::optional<BoundValue> member() {
        if (at_ < json_.size() && json_[at_] == '"') {
            auto text = string();
            if (!text) return std::nullopt;
            return BoundValue{true, std::move(*text)};
        }
        for (const std::string_view word : {"true", "false"}) {
            if (json_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return BoundValue{false, std::string(word)};
            }
        }
        // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t start = at_;
        take('-');
        if (at_ == json_.size() || !isAsciiDigit(json_[at_])) return std::nullopt;
        if (!take('0')) {
            while (at_ < json_.size() && isAsciiDigit(json_[at_])) ++at_;
        }
        if (take('.')) {
            if (at_ == json_.size() || !isAsciiDigit(json_[at_])) return std::nullopt;
            while (at_ < json_.size() && isAsciiDigit(json_[at_])) ++at_;
        }
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (at_ == json_.size() || !isAsciiDigit(json_[at_])) return std::nullopt;
            while (at_ < json_.size() && isAsciiDigit(json_[at_])) ++at_;
        }
        return BoundValue{false, std::string(json_.substr(start, at_ - start))};
    }

    static void appendUtf8(std::string& out, std::uint32_t point) {
        if (point < 0x80) {
            out.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (point >> 6)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }

    std::optional<std::uint32_t> hex4() {
        if (at_ + 4 > json_.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = json_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return value;
    }

    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string decoded;
        while (at_ < json_.size()) {
            const char c = json_[at_++];
            if (c == '"') return decoded;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // control characters are escaped
            if (c != '\\') {
                decoded.push_back(c);
                continue;
            }
            if (at_ == json_.size()) return std::nullopt;
            switch (json_[at_++]) {
            case '"': decoded.push_back('"'); break;
            case '\\': decoded.push_back('\\'); break;
            case '/': decoded.push_back('/'); break;
            case 'b': decoded.push_back('\b'); break;
            case 'f': decoded.push_back('\f'); break;
            case 'n': decoded.push_back('\n'); break;
            case 'r': decoded.push_back('\r'); break;
            case 't': decoded.push_back('\t'); break;
            case 'u': {
                auto point = hex4();
                if (!point) return std::nullopt;
                if (*point >= 0xD800 && *point < 0xDC00) {
                    if (!take('\\') || !take('u')) return std::nullopt;
                    auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                    *point = 0x10000 + ((*point - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*point >= 0xDC00 && *point <= 0xDFFF) {
                    return std::nullopt;
                }
                appendUtf8(decoded, *point);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::string_view json_;
    std::size_t at_ = 0;
};

// The inline literal of a bound value: a string quoted, with a backslash
// before every double quote and every backslash; a number or boolean as it is.
inline std::string inlineValue(const BoundValue& value) {
    if (!value.isString) return value.text;
    std::string literal = "\"";
    for (const char c : value.text) {
        if (c == '"' || c == '\\') literal.push_back('\\');
        literal.push_back(c);
    }
    return literal + "\"";
}

// The inline form of a collection name: bare when plain, else backticked.
inline std::string inlineName(std::string_view name) {
    if (isBareName(name)) return std::string(name);
    std::string literal = "`";
    for (const char c : name) {
        if (c == '`' || c == '\\') literal.push_back('\\');
        literal.push_back(c);
    }
    return literal + "`";
}

// Checks the bind variables on their own, and the text's parameters against
// them; with inlineText, also that putting the values back gives it.
inline std::optional<std::string> CheckBoundQuery(std::string_view boundText, std::string_view bindVars,
                                                  std::optional<std::string_view> inlineText) {
    std::string fault;
    auto members = BindVarsReader(bindVars).read(fault);
    if (!members) return fault;

    std::string substituted;
    std::size_t nextValue = 0;
    std::size_t nextCollection = 0;
    std::map<std::string, bool> used;
    std::set<std::string> collections;  // the names bound so far
    char open = 0;  // the quote of the literal the scan is in, or 0
    for (std::size_t i = 0; i < boundText.size(); ++i) {
        const char c = boundText[i];
        if (open != 0) {
            substituted.push_back(c);
            if (c == '\\' && i + 1 < boundText.size()) {
                substituted.push_back(boundText[++i]);
            } else if (c == open) {
                open = 0;
            }
            continue;
        }
        if (c == '"' || c == '`') {
            open = c;
            substituted.push_back(c);
            continue;
        }
        if (c != '@') {
            substituted.push_back(c);
            continue;
        }
        const bool collection = boundText.substr(i, 12) == "@@collection";
        if (!collection && boundText.substr(i, 6) != "@value") return "an @ that begins no parameter";
        std::size_t end = i + (collection ? 12 : 6);
        const std::size_t digits = end;
        while (end < boundText.size() && isAsciiDigit(boundText[end])) ++end;
        const std::string_view number = boundText.substr(digits, end - digits);
        if (number.empty() || (number.size() > 1 && number[0] == '0')) return "a parameter without its number";
        if (end < boundText.size() && isWordChar(boundText[end])) return "a parameter run into the next word";
        const std::string key = std::string(collection ? "@collection" : "value") + std::string(number);
        const auto member = members->find(key);
        if (member == members->end()) return "the text uses " + key + ", which the bind variables do not declare";
        const bool seen = used.contains(key);
        if (!collection && seen) return "a value parameter used twice: " + key;
        if (!seen) {
            std::size_t& next = collection ? nextCollection : nextValue;
            if (number != std::to_string(next)) return "parameters out of order at " + key;
            ++next;
        }
        used[key] = true;
        if (collection) {
            if (!member->second.isString) return "a collection bound to no string";
            if (!seen && !collections.insert(member->second.text).second)
                return "a collection bound twice: " + member->second.text;
            substituted += inlineName(member->second.text);
        } else {
            substituted += inlineValue(member->second);
        }
        i = end - 1;
    }
    if (open != 0) return "a literal left open in the bound text";
    if (used.size() != members->size()) return "the bind variables declare a parameter the text does not use";
    if (inlineText && substituted != *inlineText) return "the values put back do not give the inline text";
    return std::nullopt;
}

}  // namespace fuzzkit
