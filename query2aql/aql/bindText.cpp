#include "query2aql/aql/detail/bindText.h"

#include <cstring>

#include "query2aql/json/detail/stringEscape.h"

namespace query2aql::aql::detail {

using namespace bindText;

namespace {

// Writes text as the body of a JSON string, a character at a time: a
// backslash before the double quote and the backslash, the control
// characters as their short escapes or \u00XX, every other byte as it is. In
// a pattern, each backslash is written twice, as the pattern holds it. Out
// of line, so that the texts without escapes take a writer that saves no
// registers: about 20 instructions a value and a name fewer (Bind/<doc> in
// bench/conversionBench.cpp).
[[gnu::noinline]] char* writeEscapedJSONText(char* at, std::string_view text, bool pattern) {
    for (const char c : text) {
        if (!JSONEscaped::holds(c)) {
            *at++ = c;
            continue;
        }
        at = json::detail::writeEscape(c, at);
        if (c == '\\' && pattern) at = json::detail::writeEscape(c, at);
    }
    return at;
}

// Writes text as the body of a JSON string. Most texts escape nothing: they
// are tested a chunk at a time and copied, a short one by the same loads.
char* writeJSONText(char* at, std::string_view text, bool pattern) {
    if (text.size() <= 16) {
        if (!chunks::copyShortHolding<JSONEscaped>(at, text.data(), text.size())) return at + text.size();
    } else if (!chunks::holds<JSONEscaped>(text)) {
        return copyText(at, text);
    }
    return writeEscapedJSONText(at, text, pattern);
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

// An entry's start: the comma, the key with its digits, and the colon.
char* writeKey(char* at, std::string_view key, std::string_view digits) {
    *at++ = ',';
    *at++ = '"';
    at = copyText(at, key);
    at = copyText(at, digits);
    return copyText(at, keyEnd);
}

}  // namespace

template <class WriteJSON>
char* BindVariables::nextValue(char* text, const WriteJSON& writeJSON) {
    const std::string_view digits = values_.text();
    text = copyText(text, digits);
    char* const at = writeKey(at_, valueKey, digits);
    values_.next();
    at_ = writeJSON(at);
    lastValue_ = {at, at_};
    return text;
}

char* BindVariables::value(char* text, const Value& value) {
    return nextValue(copyText(text, valueParameter), [&](char* at) { return writeBoundValue(at, value); });
}

char* BindVariables::valueAgain(char* text, std::string_view json) {
    return nextValue(text, [&](char* at) { return copyText(at, json); });
}

char* BindVariables::collection(char* text, std::string_view name) {
    bool inserted = false;
    Names::Entry& entry = names_.insert(name, inserted);
    if (inserted) {
        const std::string_view digits = collections_.text();
        char* const at = writeKey(at_, collectionKey, digits);
        // The entry keeps the digits as the variables hold them.
        entry.value = {at - keyEnd.size() - digits.size(), digits.size()};
        at_ = writeJSONString(at, name);
        collections_.next();
    }
    return copyText(copyText(text, collectionParameter), entry.value);
}

}  // namespace query2aql::aql::detail
