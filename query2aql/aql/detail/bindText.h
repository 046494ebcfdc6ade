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
#include <cstdlib>
#include <string>
#include <string_view>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/nameList.h"

namespace query2aql::aql::detail {

// A parameter's number, counting up from 0 in decimal: each is the one
// before plus one, its digits kept rather than worked out again.
class Counter {
public:
    [[nodiscard]] std::string_view text() const { return {digits_.data() + digits_.size() - length_, length_}; }

    void next() {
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

// Measures the text and, apart, the variables.
class BindMeasure : public Measure {
public:
    using Measure::Measure;

    void addVariables(std::size_t bound) { variables_ += bound; }
    // The bound of the variables, their braces included.
    [[nodiscard]] std::size_t variablesSize() const { return variables_ + 2; }

    // The parameters measured so far, which bound the numbers' lengths.
    Counter values;
    std::size_t collectionUses = 0;

private:
    std::size_t variables_ = 0;
};

// The bind variables, written into room reserved for their bound.
class BindVariables {
public:
    // collectionUses bounds the number of distinct collections.
    BindVariables(char* at, std::size_t collectionUses) : at_(at), collections_(collectionUses) { *at_++ = '{'; }

    // The number of the value added next.
    [[nodiscard]] std::string_view nextValue() const { return values_.text(); }
    // Writes the entry of the next value.
    void addValue(const Value& value);
    // The number of the collection's parameter; its entry is written when
    // the name is new.
    std::size_t collection(std::string_view name);
    // Closes the object; returns its end.
    char* finish() {
        *at_++ = '}';
        return at_;
    }

private:
    char* at_;
    Counter values_;
    NameList<std::size_t> collections_;
};

class BindCursor : public Cursor {
public:
    BindCursor(char* at, BindVariables& variables) : Cursor(at), variables_(&variables) {}

    [[nodiscard]] BindVariables& variables() const { return *variables_; }

private:
    BindVariables* variables_;
};

void put(BindMeasure& out, const Value& value);
void put(BindCursor& out, const Value& value);
void put(BindMeasure& out, Collection collection);
void put(BindCursor& out, Collection collection);

// Writes `piece` in bind mode at the end of `text`, its variables into
// `variables` (replacing what it held): each in room made once for the bound
// that `measure` found. Stops the program should a bound fall short, as
// appendMeasured does.
template <class P>
void appendBoundMeasured(std::string& text, std::string& variables, const BindMeasure& measure, const P& piece) {
    const std::size_t bound = measure.size();
    const std::size_t variablesBound = measure.variablesSize();
    const std::size_t size = text.size();
    text.resize_and_overwrite(size + bound, [&](char* data, std::size_t) {
        std::size_t written = 0;
        variables.resize_and_overwrite(variablesBound, [&](char* variablesData, std::size_t) {
            BindVariables parameters(variablesData, measure.collectionUses);
            BindCursor cursor(data + size, parameters);
            put(cursor, piece);
            written = static_cast<std::size_t>(cursor.position() - data);
            const auto variablesWritten = static_cast<std::size_t>(parameters.finish() - variablesData);
            if (variablesWritten > variablesBound) std::abort();
            return variablesWritten;
        });
        if (written > size + bound) std::abort();
        return written;
    });
}

// Measures `piece` and writes it in bind mode, as appendBoundMeasured does.
template <class P>
void appendBound(std::string& text, std::string& variables, const P& piece, BindMeasure measure = BindMeasure()) {
    put(measure, piece);
    appendBoundMeasured(text, variables, measure, piece);
}

}  // namespace query2aql::aql::detail
