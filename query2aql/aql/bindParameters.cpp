#include "query2aql/aql/detail/bindParameters.h"

#include <charconv>
#include <cstring>

#include "query2aql/text/escape.h"

namespace query2aql::aql::detail {
namespace {

constexpr std::string_view valueParameter = "@value";
constexpr std::string_view collectionParameter = "@@collection";
// The keys of the variables: a value's parameter without its @, a
// collection's with one of its two.
constexpr std::string_view valueKey = "value";
constexpr std::string_view collectionKey = "@collection";

// An entry is a comma (the first one's an opening brace), the key and its
// number between double quotes, a colon and the JSON value.
constexpr std::size_t entryFixedBound = 1 + 1 + collectionKey.size() + maxIntegerLength + 2;
// The most a text's JSON string takes a character: \u00XX. A value's JSON
// form adds at most its two double quotes and a pattern's two wildcards.
constexpr std::size_t jsonCharacterBound = 6;
constexpr std::size_t jsonBound(std::string_view text) { return jsonCharacterBound * text.size() + 4; }

char* copy(char* to, std::string_view text) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

char* writeNumber(char* at, std::size_t number) { return std::to_chars(at, at + maxIntegerLength, number).ptr; }

char* writeJSONString(char* at, std::string_view text) {
    *at++ = '"';
    at = text::WriteEscaped(at, text, text::Form::JSONString);
    *at++ = '"';
    return at;
}

// The JSON value that a constraint value's inline form stands for.
char* writeBoundValue(char* at, const Value& value) {
    switch (value.form) {
    case ValueForm::Pattern:
        at = copy(at, "\"%");
        at = text::WriteEscaped(at, value.text, text::Form::JSONPattern);
        return copy(at, "%\"");
    case ValueForm::Bare:
        if (standsBare(value.text)) return copy(at, value.text);
        break;
    case ValueForm::Quoted:
        break;
    }
    return writeJSONString(at, value.text);
}

}  // namespace

BindParameters::BindParameters(std::string& variables, const TextRoom& room, std::byte* namesRoom)
    : Values({0, valueParameter.size() + maxIntegerLength}, {0, collectionParameter.size() + maxIntegerLength}),
      variables_(variables, 2 + room.values * (entryFixedBound + 4) + jsonCharacterBound * room.valueBytes +
                                room.collections * (entryFixedBound + 4) +
                                jsonCharacterBound * room.collectionBytes),
      names_(namesRoom == nullptr ? Names(room.collections) : Names(namesRoom, room.collections)) {
    variables_.push_back('{');
}

void BindParameters::writeKey(std::string_view key, std::size_t number) {
    char* at = variables_.room(entryFixedBound);
    // Every entry but the first, which is the one just counted, follows a comma.
    if (values_ + names_.entries().size() > 1) *at++ = ',';
    *at++ = '"';
    at = copy(at, key);
    at = writeNumber(at, number);
    variables_.advance(copy(at, "\":"));
}

char* BindParameters::value(char* at, const Value& value) {
    const std::size_t number = values_++;
    writeKey(valueKey, number);
    variables_.advance(writeBoundValue(variables_.room(jsonBound(value.text)), value));
    return writeNumber(copy(at, valueParameter), number);
}

char* BindParameters::collection(char* at, std::string_view name) {
    bool inserted = false;
    Names::Entry& entry = names_.insert(name, inserted);
    if (inserted) {
        entry.value = names_.entries().size() - 1;
        writeKey(collectionKey, entry.value);
        variables_.advance(writeJSONString(variables_.room(jsonBound(name)), name));
    }
    return writeNumber(copy(at, collectionParameter), entry.value);
}

void BindParameters::finish() {
    variables_.push_back('}');
    variables_.finish();
}

}  // namespace query2aql::aql::detail
