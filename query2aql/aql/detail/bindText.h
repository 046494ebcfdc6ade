// Bind mode's sinks: the same text as inline mode, with every constraint
// value written as a parameter @value<N> and every collection name as
// @@collection<N>, and the values those parameters stand for written beside
// it as a JSON object. Internal to the converter.
//
//   std::string text, variables;
//   appendBound(text, variables, [](auto& out) {
//       fill<forLine>(out, Collection{"airports"}, Value{"HI", ValueForm::Quoted});
//   });
//   // text: "FOR x IN @@collection0 FILTER x.state == @value0"
//   // variables: {"@collection0":"airports","value0":"HI"}
//
// Values are numbered in the order the text reads them, each occurrence its
// own; collections one per distinct name, in the order of first use. A value
// is bound to the JSON value its inline form stands for: a bare number
// literal to that number, digits as written; bare true and false to the
// booleans; anything else to the string its quoted form holds (a pattern with
// its wildcards and doubled backslashes). Everything but values and
// collections is put as inline mode puts it (aqlText.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/createConstraints.h"
#include "query2aql/aql/detail/nameList.h"

namespace query2aql::aql::detail {

namespace bindText {

inline constexpr std::string_view valueParameter = "@value";
inline constexpr std::string_view collectionParameter = "@@collection";
// The keys of the variables: a value's parameter without its @, a
// collection's with one of its two.
inline constexpr std::string_view valueKey = "value";
inline constexpr std::string_view collectionKey = "@collection";

// An entry is a comma, the key and its digits between double quotes, a
// colon and the JSON value; the first entry's comma becomes the opening
// brace.
inline constexpr std::string_view keyEnd = "\":";
inline constexpr std::size_t entryFixedSize = 2 + keyEnd.size();
// The most a text's JSON string takes a character: \u00XX.
inline constexpr std::size_t jsonCharacterBound = 6;
// A value's JSON form adds at most its two double quotes and a pattern's two
// wildcards; a collection name's its two double quotes.
inline constexpr std::size_t valueEntryBound = entryFixedSize + valueKey.size() + 4;
inline constexpr std::size_t collectionEntryBound = entryFixedSize + collectionKey.size() + 2;

}  // namespace bindText

// A parameter's number, counting up from 0 in decimal: each is the one
// before plus one, its digits kept rather than worked out again.
class Counter {
public:
    [[nodiscard]] std::string_view text() const { return {digits_.data() + digits_.size() - length_, length_}; }

    void next() {
        // Most steps move the last digit alone.
        if (digits_.back() != '9') {
            ++digits_.back();
            return;
        }
        for (std::size_t i = digits_.size() - 1;; --i) {
            if (digits_[i] != '9') {
                ++digits_[i];
                length_ = std::max(length_, digits_.size() - i);
                return;
            }
            digits_[i] = '0';
        }
    }

private:
    std::array<char, 20> digits_ = [] {
        std::array<char, 20> zeros;
        zeros.fill('0');
        return zeros;
    }();
    std::size_t length_ = 1;
};

// Measures the text and, apart, the variables. The parameters are counted,
// and their numbers' digits bounded once at the end: each number is below
// the count of its kind.
class BindMeasure : public Measure {
public:
    using Measure::Measure;

    void addValue(std::size_t entryBound) {
        ++values_;
        variables_ += entryBound;
    }
    // Every use is counted: each may be a name not seen before.
    void addCollection(std::size_t entryBound) {
        ++collectionUses_;
        variables_ += entryBound;
    }

    // The bound of the text.
    [[nodiscard]] std::size_t textSize() const { return size() + digits(); }
    // The bound of the variables, their braces included.
    [[nodiscard]] std::size_t variablesSize() const { return variables_ + digits() + 2; }
    [[nodiscard]] std::size_t collectionUses() const { return collectionUses_; }

private:
    // Each parameter's digits appear once in the text and at most once in the variables.
    [[nodiscard]] std::size_t digits() const {
        return values_ * decimalLength(static_cast<std::int64_t>(values_)) +
               collectionUses_ * decimalLength(static_cast<std::int64_t>(collectionUses_));
    }

    std::size_t values_ = 0;
    std::size_t collectionUses_ = 0;
    std::size_t variables_ = 0;
};

// The bind variables, written into room reserved for their bound, with the
// table of the collection names seen after them in the same room: the names'
// table allocates nothing of its own (Bind/Chain/1000 in
// bench/conversionBench.cpp counts the allocations).
class BindVariables {
public:
    // The room for variables of `bound` characters and as many collection names as uses.
    [[nodiscard]] static std::size_t roomFor(std::size_t bound, std::size_t collectionUses) {
        return namesAt(bound) + Names::roomFor(collectionUses);
    }

    // `room` is roomFor(bound, collectionUses) characters.
    BindVariables(char* room, std::size_t bound, std::size_t collectionUses)
        : start_(room), at_(room), names_(reinterpret_cast<std::byte*>(room + namesAt(bound)), collectionUses) {}

    // Writes the next value's entry, and its parameter at `text`; returns
    // the parameter's end.
    char* value(char* text, const Value& value);
    // Writes the next value's digits at `text`, and its entry with `json`, a
    // value's JSON form written before; returns the digits' end.
    char* valueAgain(char* text, std::string_view json);
    // The JSON form of the last value written, in the variables.
    [[nodiscard]] std::string_view lastValue() const { return lastValue_; }
    // Writes the collection's parameter at `text`, and its entry when the
    // name is new; returns the parameter's end.
    char* collection(char* text, std::string_view name);
    // Closes the object; returns its end.
    char* finish() {
        if (at_ == start_) {
            *at_++ = '{';
        } else {
            *start_ = '{';
        }
        *at_++ = '}';
        return at_;
    }

private:
    // Each name with the digits of its number, as its entry holds them.
    using Names = NameList<std::string_view>;

    // Writes the next value's digits at `text`, and its entry, whose JSON
    // value `writeJSON` writes at the place it is handed; returns the digits' end.
    template <class WriteJSON>
    char* nextValue(char* text, const WriteJSON& writeJSON);

    [[nodiscard]] static std::size_t namesAt(std::size_t bound) {
        constexpr std::size_t alignment = alignof(Names::Entry);
        return (bound + alignment - 1) / alignment * alignment;
    }

    char* start_;
    char* at_;
    std::string_view lastValue_;
    Counter values_;
    Counter collections_;
    Names names_;
};

class BindCursor : public Cursor {
public:
    BindCursor(char* at, BindVariables& variables) : Cursor(at), variables_(&variables) {}

    [[nodiscard]] BindVariables& variables() const { return *variables_; }

private:
    BindVariables* variables_;
};

inline void put(BindMeasure& out, const Value& value) {
    out.add(bindText::valueParameter.size());
    out.addValue(bindText::valueEntryBound + bindText::jsonCharacterBound * value.text.size());
}
// The writers take the position and return where they stopped, so that the
// cursor stays in a register (the Cursor's comment says why).
inline void put(BindCursor& out, const Value& value) {
    out.moveTo(out.variables().value(out.position(), value));
}
// A vertex line copied for another variable: its text up to its one
// parameter's digits, which a line of the entity form ends with before its
// line feed, then the next value's digits, bound to the same JSON value.
inline void put(BindCursor& out, const CopiedEntityLine& copy) {
    constexpr std::string_view lineEnd = textBefore<constraintText::filterLine, 1>;
    std::size_t digits = copy.line.size() - lineEnd.size();
    while (isDigit(copy.line[digits - 1])) --digits;
    char* const start = out.position();
    char* const at = copyText(start, copy.line.substr(0, digits));
    copy.setVariable(start);
    out.moveTo(copyText(out.variables().valueAgain(at, copy.boundValue), lineEnd));
}
inline void put(BindMeasure& out, Collection collection) {
    out.add(bindText::collectionParameter.size());
    out.addCollection(bindText::collectionEntryBound + bindText::jsonCharacterBound * collection.text.size());
}
inline void put(BindCursor& out, Collection collection) {
    out.moveTo(out.variables().collection(out.position(), collection.text));
}

// Writes `piece` in bind mode at the end of `text`, its variables into
// `variables` (replacing what it held): each in room made once for the bound
// that `measure` found, the variables' first, filled as the text is written.
// Stops the program should a bound fall short, as appendMeasured does.
template <class P>
void appendBoundMeasured(std::string& text, std::string& variables, const BindMeasure& measure, const P& piece) {
    const std::size_t variablesBound = measure.variablesSize();
    const std::size_t room = BindVariables::roomFor(variablesBound, measure.collectionUses());
    variables.resize_and_overwrite(room, [room](char*, std::size_t) { return room; });
    BindVariables parameters(variables.data(), variablesBound, measure.collectionUses());

    const std::size_t bound = measure.textSize();
    const std::size_t size = text.size();
    text.resize_and_overwrite(size + bound, [&](char* data, std::size_t) {
        BindCursor cursor(data + size, parameters);
        put(cursor, piece);
        const auto written = static_cast<std::size_t>(cursor.position() - data);
        if (written > size + bound) std::abort();
        return written;
    });
    const auto variablesWritten = static_cast<std::size_t>(parameters.finish() - variables.data());
    if (variablesWritten > variablesBound) std::abort();
    variables.resize(variablesWritten);
}

// Measures `piece` and writes it in bind mode, as appendBoundMeasured does.
template <class P>
void appendBound(std::string& text, std::string& variables, const P& piece, BindMeasure measure = BindMeasure()) {
    put(measure, piece);
    appendBoundMeasured(text, variables, measure, piece);
}

}  // namespace query2aql::aql::detail
