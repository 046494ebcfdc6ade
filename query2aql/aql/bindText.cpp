#include "query2aql/aql/detail/bindText.h"

#include <array>
#include <cstring>

namespace query2aql::aql::detail {
namespace {

constexpr std::string_view valueParameter = "@value";
constexpr std::string_view collectionParameter = "@@collection";
// The keys of the variables: a value's parameter without its @, a
// collection's with one of its two.
constexpr std::string_view valueKey = "\"value";
constexpr std::string_view collectionKey = "\"@collection";
constexpr std::string_view valueEntry = ",\"value";  // after another entry
constexpr std::string_view collectionEntry = ",\"@collection";
constexpr std::string_view keyEnd = "\":";

// The most a text's JSON string takes a character: \u00XX.
constexpr std::size_t jsonCharacterBound = 6;


// The short escapes of a JSON string; the other control characters are
// written as \u00XX.
constexpr auto shortEscapes = [] {
    std::array<std::string_view, 0x60> escapes{};
    escapes['"'] = "\\\"";
    escapes['\\'] = "\\\\";
    escapes['\b'] = "\\b";
    escapes['\f'] = "\\f";
    escapes['\n'] = "\\n";
    escapes['\r'] = "\\r";
    escapes['\t'] = "\\t";
    return escapes;
}();

// Writes text as the body of a JSON string: a backslash before the double
// quote and the backslash, the control characters as their short escapes or
// \u00XX, every other byte as it is. In a pattern, each backslash is written
// twice, as the pattern holds it. Most texts escape nothing: they are tested
// a chunk at a time and copied, a short one by the same loads; in the others,
// each run without escapes is copied whole.
char* writeJSONText(char* at, std::string_view text, bool pattern) {
    if (text.size() <= 16) {
        if (!chunks::copyShortHolding<JSONEscaped>(at, text.data(), text.size())) return at + text.size();
    } else if (!chunks::holds<JSONEscaped>(text)) {
        return copyText(at, text);
    }
    constexpr char hex[] = "0123456789abcdef";
    for (std::size_t start = 0;;) {
        std::size_t end = start;
        while (end < text.size() && !JSONEscaped::holds(text[end])) ++end;
        at = copyText(at, text.substr(start, end - start));
        if (end == text.size()) return at;
        const auto c = static_cast<unsigned char>(text[end]);
        start = end + 1;
        const std::string_view escape = shortEscapes[c];
        if (escape.empty()) {
            at = copyText(at, "\\u00");
            *at++ = hex[c >> 4];
            *at++ = hex[c & 0xF];
        } else {
            at = copyText(at, escape);
            if (c == '\\' && pattern) at = copyText(at, escape);
        }
    }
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
        at = copyText(at, "\"%");
        at = writeJSONText(at, value.text, true);
        return copyText(at, "%\"");
    case ValueForm::Bare:
        if (isNumberLiteral(value.text) || value.text == "true" || value.text == "false") return copyText(at, value.text);
        return writeJSONString(at, value.text);
    case ValueForm::Quoted:
        break;
    }
    return writeJSONString(at, value.text);
}

}  // namespace

void BindVariables::addValue(const Value& value) {
    at_ = copyText(at_, at_[-1] == '{' ? valueKey : valueEntry);
    at_ = copyText(at_, values_.text());
    at_ = copyText(at_, keyEnd);
    at_ = writeBoundValue(at_, value);
    values_.next();
}

std::size_t BindVariables::collection(std::string_view name) {
    bool inserted = false;
    auto& entry = collections_.insert(name, inserted);
    if (inserted) {
        entry.value = collections_.entries().size() - 1;
        at_ = copyText(at_, at_[-1] == '{' ? collectionKey : collectionEntry);
        Cursor number(at_);
        put(number, static_cast<std::int64_t>(entry.value));
        at_ = copyText(number.position(), keyEnd);
        at_ = writeJSONString(at_, name);
    }
    return entry.value;
}

// A parameter's number is no longer than the count of those measured before it.
void put(BindMeasure& out, const Value& value) {
    const std::size_t digits = out.values.text().size();
    out.values.next();
    out.add(valueParameter.size() + digits);
    out.addVariables(1 + valueKey.size() + digits + keyEnd.size() + jsonCharacterBound * value.text.size() + 4);
}

void put(BindCursor& out, const Value& value) {
    put(out, valueParameter);
    put(out, out.variables().nextValue());
    out.variables().addValue(value);
}

// Every use is counted, so that the numbers of distinct names stay below.
void put(BindMeasure& out, Collection collection) {
    const std::size_t digits = decimalLength(static_cast<std::int64_t>(out.collectionUses++));
    out.add(collectionParameter.size() + digits);
    out.addVariables(1 + collectionKey.size() + digits + keyEnd.size() + jsonCharacterBound * collection.text.size() + 2);
}

void put(BindCursor& out, Collection collection) {
    put(out, collectionParameter);
    put(out, static_cast<std::int64_t>(out.variables().collection(collection.text)));
}

}  // namespace query2aql::aql::detail
