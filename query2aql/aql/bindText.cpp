#include "query2aql/aql/detail/bindText.h"

#include <cstring>

namespace query2aql::aql::detail {
namespace {

constexpr std::string_view valueParameter = "@value";
constexpr std::string_view collectionParameter = "@@collection";
// The keys of the variables: a value's parameter without its @, a
// collection's with one of its two.
constexpr std::string_view valueKey = "\"value";
constexpr std::string_view collectionKey = "\"@collection";
constexpr std::string_view keyEnd = "\":";

// The most a text's JSON string takes a character: \u00XX.
constexpr std::size_t jsonCharacterBound = 6;

char* copied(char* to, std::string_view text) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// Writes text as the body of a JSON string: a backslash before the double
// quote and the backslash, the control characters as their short escapes or
// \u00XX, every other byte as it is. In a pattern, each backslash is written
// twice, as the pattern holds it.
char* writeJSONText(char* at, std::string_view text, bool pattern) {
    constexpr char hex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            at = copied(at, "\\\"");
            continue;
        case '\\':
            at = copied(at, pattern ? "\\\\\\\\" : "\\\\");
            continue;
        case '\b':
            at = copied(at, "\\b");
            continue;
        case '\f':
            at = copied(at, "\\f");
            continue;
        case '\n':
            at = copied(at, "\\n");
            continue;
        case '\r':
            at = copied(at, "\\r");
            continue;
        case '\t':
            at = copied(at, "\\t");
            continue;
        default:
            break;
        }
        if (byte < 0x20) {
            at = copied(at, "\\u00");
            *at++ = hex[byte >> 4];
            *at++ = hex[byte & 0xF];
        } else {
            *at++ = c;
        }
    }
    return at;
}

char* writeJSONString(char* at, std::string_view text) {
    *at++ = '"';
    at = writeJSONText(at, text, false);
    *at++ = '"';
    return at;
}

// The JSON value that a constraint value's inline form stands for.
char* writeBoundValue(char* at, const Value& value) {
    switch (value.form) {
    case ValueForm::Pattern:
        at = copied(at, "\"%");
        at = writeJSONText(at, value.text, true);
        return copied(at, "%\"");
    case ValueForm::Bare:
        if (isNumberLiteral(value.text) || value.text == "true" || value.text == "false") return copied(at, value.text);
        return writeJSONString(at, value.text);
    case ValueForm::Quoted:
        break;
    }
    return writeJSONString(at, value.text);
}

}  // namespace

void BindVariables::beginEntry(std::string_view key, std::size_t number) {
    if (at_[-1] != '{') *at_++ = ',';
    at_ = copied(at_, key);
    Cursor digits(at_);
    put(digits, static_cast<std::int64_t>(number));
    at_ = copied(digits.position(), keyEnd);
}

std::size_t BindVariables::addValue(const Value& value) {
    const std::size_t number = values_++;
    beginEntry(valueKey, number);
    at_ = writeBoundValue(at_, value);
    return number;
}

std::size_t BindVariables::collection(std::string_view name) {
    bool inserted = false;
    auto& entry = collections_.insert(name, inserted);
    if (inserted) {
        entry.value = collections_.entries().size() - 1;
        beginEntry(collectionKey, entry.value);
        at_ = writeJSONString(at_, name);
    }
    return entry.value;
}

// A parameter's number is below the count of those measured before it.
void put(BindMeasure& out, const Value& value) {
    const std::size_t digits = decimalLength(static_cast<std::int64_t>(out.values++));
    out.add(valueParameter.size() + digits);
    out.addVariables(1 + valueKey.size() + digits + keyEnd.size() + jsonCharacterBound * value.text.size() + 4);
}

void put(BindCursor& out, const Value& value) {
    const std::size_t number = out.variables().addValue(value);
    put(out, valueParameter);
    put(out, static_cast<std::int64_t>(number));
}

// Every use is counted, so that the numbers of distinct names stay below.
void put(BindMeasure& out, Collection collection) {
    const std::size_t digits = decimalLength(static_cast<std::int64_t>(out.collections++));
    out.add(collectionParameter.size() + digits);
    out.addVariables(1 + collectionKey.size() + digits + keyEnd.size() + jsonCharacterBound * collection.text.size() + 2);
}

void put(BindCursor& out, Collection collection) {
    const std::size_t number = out.variables().collection(collection.text);
    put(out, collectionParameter);
    put(out, static_cast<std::int64_t>(number));
}

}  // namespace query2aql::aql::detail
