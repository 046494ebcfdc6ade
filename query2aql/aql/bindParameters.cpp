#include "query2aql/aql/detail/bindParameters.h"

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

char* writeJSONString(char* at, std::string_view text) {
    *at++ = '"';
    at = writeEscapedText(at, text, text::Form::JSONString);
    *at++ = '"';
    return at;
}

// The JSON value that a constraint value's inline form stands for.
char* writeBoundValue(char* at, const Value& value) {
    switch (value.form) {
    case ValueForm::Pattern:
        at = copyText(at, "\"%");
        at = writeEscapedText(at, value.text, text::Form::JSONPattern);
        return copyText(at, "%\"");
    case ValueForm::Bare:
        if (standsBare(value.text)) return copyText(at, value.text);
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

// The entry is written in room made once for the whole of it.
template <class WriteJSON>
BindParameters::Digits BindParameters::writeEntry(std::string_view key, std::string_view number, std::size_t jsonRoom,
                                                  const WriteJSON& writeJSON) {
    char* at = variables_.room(entryFixedBound + jsonRoom);
    // Every entry but the first, which is the one just counted, follows a comma.
    if (values_ + names_.entries().size() > 1) *at++ = ',';
    *at++ = '"';
    at = copyText(at, key);
    const Digits digits{variables_.offset(at), number.size()};
    at = copyText(copyText(at, number), "\":");
    variables_.advance(writeJSON(at));
    return digits;
}

char* BindParameters::value(char* at, const Value& value) {
    ++values_;
    const std::string_view number = valueNumber_.text();
    writeEntry(valueKey, number, jsonBound(value.text), [&](char* to) { return writeBoundValue(to, value); });
    at = copyText(copyText(at, valueParameter), number);
    valueNumber_.next();
    return at;
}

// A collection's number is written once in its entry's key, and copied from
// there for every use.
char* BindParameters::collection(char* at, std::string_view name) {
    bool inserted = false;
    Names::Entry& entry = names_.insert(name, inserted);
    if (inserted) {
        entry.value = writeEntry(collectionKey, collectionNumber_.text(), jsonBound(name),
                                 [&](char* to) { return writeJSONString(to, name); });
        collectionNumber_.next();
    }
    return copyText(copyText(at, collectionParameter), variables_.written(entry.value.offset, entry.value.size));
}

void BindParameters::finish() {
    variables_.push_back('}');
    variables_.finish();
}

}  // namespace query2aql::aql::detail
