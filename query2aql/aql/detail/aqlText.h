// The pieces of AQL text: fixed text, indices and integers, names, attribute
// names and values, and templates that join them. Internal to the converter.
//
//   constexpr Template nodeHeader{"LET n% = (\n\tFOR x IN % \n"};
//   std::string out;
//   appendPiece(out, [](auto& text) { fill<nodeHeader>(text, Index{2}, Name{"my airports"}); });
//   // out == "LET n2 = (\n\tFOR x IN `my airports` \n"
//
// Text is written in two passes over the same code: one into a Measure,
// which adds up an upper bound of what each piece writes, then one through a
// Cursor into room reserved once for that bound. Each kind of piece states
// its bound beside its writer; a template's bound is its fixed text and its
// places' bounds; a block's bound is whatever its writer puts into the
// Measure. So no bound is kept apart from the code that writes. The Cursor
// checks nothing: appendPiece makes the room and stops the program should a
// bound ever fall short.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "query2aql/aql/detail/chunkScan.h"

namespace query2aql::aql::detail {

// ---------------------------------------------------------------------------
// The two passes

// The length of the longest index: a non-negative 64-bit integer.
inline constexpr std::size_t maxIndexLength = 19;

// Adds up the bounds of the pieces put to it.
class Measure {
public:
    // indexLength bounds the length of every Index put to this measure.
    explicit Measure(std::size_t indexLength = maxIndexLength) : indexLength_(indexLength) {}

    void append(std::string_view text) { size_ += text.size(); }
    void push_back(char) { ++size_; }
    void add(std::size_t bound) { size_ += bound; }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t indexLength() const { return indexLength_; }

private:
    std::size_t size_ = 0;
    std::size_t indexLength_;
};

// The write position in room reserved for the measured bound.
//
// Writers kept out of line take the position and return where they stopped
// (the block writers take and return a Cursor by value), so that no writer
// takes a Cursor's address: a Cursor held by value keeps its position in a
// register instead of reloading it after every character stored, which saves
// about a quarter of the instructions of Convert/TwoRelations.
class Cursor {
public:
    explicit Cursor(char* at) : at_(at) {}

    void append(std::string_view text) { at_ = copyText(at_, text); }
    void push_back(char c) { *at_++ = c; }

    [[nodiscard]] char* position() const { return at_; }
    // Where an out-of-line writer, handed position(), stopped.
    void moveTo(char* at) { at_ = at; }

private:
    char* at_;
};

// The two kinds of pass, each with its sinks: Measure and Cursor here, and
// the bind mode's (bindText.h), which put values and collection names as
// parameters and everything else as these do.
template <class Out>
concept Measuring = std::derived_from<Out, Measure>;
template <class Out>
concept Writing = std::derived_from<Out, Cursor>;
template <class Out>
concept Sink = Measuring<Out> || Writing<Out>;

// A kind of piece written alike in both modes: its bound, and its writer,
// which writes at most that.
template <class P>
concept Piece = requires(const P& piece, Cursor& cursor) {
    { piece.bound() } -> std::same_as<std::size_t>;
    piece.write(cursor);
};

inline void put(Sink auto& out, std::string_view text) { out.append(text); }
inline void put(Sink auto& out, char c) { out.push_back(c); }

template <Piece P>
inline void put(Measure& out, const P& piece) {
    out.add(piece.bound());
}
template <Piece P>
inline void put(Cursor& out, const P& piece) {
    piece.write(out);
}

// A piece whose text is chosen case by case: a function of the sink, called
// in both passes.
template <Sink Out, class Write>
    requires std::invocable<const Write&, Out&>
inline void put(Out& out, const Write& write) {
    write(out);
}

// Writes `piece` at the end of `out`, in room made once for the bound that
// `measure` found for it. (The size that resize_and_overwrite hands to its
// writer is not used: libstdc++ 12 hands over the grown capacity instead.)
template <class P>
void appendMeasured(std::string& out, const Measure& measure, const P& piece) {
    const std::size_t bound = measure.size();
    const std::size_t size = out.size();
    out.resize_and_overwrite(size + bound, [&](char* data, std::size_t) {
        Cursor cursor(data + size);
        put(cursor, piece);
        const auto written = static_cast<std::size_t>(cursor.position() - data);
        // The bounds are upper limits by construction, and the tests and
        // fuzzers hold them to it. Should one ever fall short, the text has
        // run past its room: stop at once rather than go on with a broken heap.
        if (written > size + bound) std::abort();
        return written;
    });
}

// Measures `piece` and writes it at the end of `out`: the one way any text is
// written, the whole query or a piece alone.
template <class P>
void appendPiece(std::string& out, const P& piece, Measure measure = Measure()) {
    put(measure, piece);
    appendMeasured(out, measure, piece);
}

// ---------------------------------------------------------------------------
// Integers

// The number of characters of value in decimal.
[[nodiscard]] constexpr std::size_t decimalLength(std::int64_t value) {
    if (value >= 0 && value < 10) return 1;  // most depths
    std::size_t length = value < 0 ? 2 : 1;
    std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (; magnitude >= 10; magnitude /= 10) ++length;
    return length;
}

// In decimal, with a leading minus sign when negative: depths and limits.
template <Measuring Out>
void put(Out& out, std::int64_t value) {
    out.add(decimalLength(value));
}
char* writeInteger(char* at, std::int64_t value);
template <Writing Out>
void put(Out& out, std::int64_t value) {
    // Most indices and depths have one digit (Convert/TwoRelations).
    if (value >= 0 && value < 10) {
        out.push_back(static_cast<char>('0' + value));
    } else {
        out.moveTo(writeInteger(out.position(), value));
    }
}

// The position of an entity or relation in its list, in decimal. Its bound is
// the measure's index length: the conversion measures the length of its
// longest list once, which every index is below.
struct Index {
    std::int64_t value;
};
inline void put(Measure& out, Index) { out.add(out.indexLength()); }
inline void put(Cursor& out, Index index) { put(out, index.value); }

// ---------------------------------------------------------------------------
// Names

// A collection name, which bind mode makes a parameter: written as a Name.
struct Collection {
    std::string_view text;
};

// An AQL identifier: an ASCII letter followed by ASCII letters, digits and
// underscores, or one or more underscores followed by a letter and then
// letters, digits and underscores ("_key" yes; "_", "__" and "_1" no).
[[nodiscard]] bool isIdentifier(std::string_view text);

// One of the query language's keywords, in any capitalisation.
[[nodiscard]] bool isKeyword(std::string_view word);

// A name that may stand bare: an identifier and no keyword.
[[nodiscard]] inline bool isPlainName(std::string_view text) { return isIdentifier(text) && !isKeyword(text); }

// Each writes at `at` and returns the end of what it wrote.
char* writeName(char* at, std::string_view name);
char* writeAttribute(char* at, std::string_view name);
char* writeQuoted(char* at, std::string_view value);
char* writePattern(char* at, std::string_view value);
char* writeBare(char* at, std::string_view value);

// A collection or function name: bare when plain, else between backticks
// with a backslash before every backtick and every backslash.
struct Name {
    std::string_view text;

    [[nodiscard]] std::size_t bound() const { return 2 * text.size() + 2; }
    void write(Cursor& out) const { out.moveTo(writeName(out.position(), text)); }
};
inline void put(Measure& out, Collection collection) { put(out, Name{collection.text}); }
inline void put(Cursor& out, Collection collection) { put(out, Name{collection.text}); }

// An attribute name. A path (words of ASCII letters, digits and underscores,
// each beginning with a letter or underscore, joined by single points) keeps
// its points, and only its words that are no plain name go between
// backticks, so that it still means the nested attribute. Any other name,
// the empty one included, is written whole between backticks, escaped as a
// collection name is.
struct Attribute {
    std::string_view text;

    [[nodiscard]] std::size_t bound() const { return 2 * text.size() + 2; }
    void write(Cursor& out) const { out.moveTo(writeAttribute(out.position(), text)); }
};

// ---------------------------------------------------------------------------
// Values

enum class ValueForm {
    Quoted,   // between double quotes, with a backslash before every double quote and every backslash
    Pattern,  // a LIKE pattern: each backslash doubled, the wildcard '%' at each end, then quoted
    Bare,     // unchanged when a number literal or one of true and false, else quoted
};

// A number literal: an optional minus sign, then 0 or a non-zero digit
// followed by digits, then optionally a point and one or more digits.
[[nodiscard]] bool isNumberLiteral(std::string_view text);

// A constraint's value, in one of the three forms; bind mode makes it a
// parameter.
struct Value {
    std::string_view text;
    ValueForm form;
};
// A pattern's backslash takes four characters.
inline void put(Measure& out, const Value& value) {
    out.add((value.form == ValueForm::Pattern ? 4 : 2) * value.text.size() + 4);
}
inline void put(Cursor& out, const Value& value) {
    switch (value.form) {
    case ValueForm::Quoted:
        out.moveTo(writeQuoted(out.position(), value.text));
        return;
    case ValueForm::Pattern:
        out.moveTo(writePattern(out.position(), value.text));
        return;
    case ValueForm::Bare:
        out.moveTo(writeBare(out.position(), value.text));
        return;
    }
}

// ---------------------------------------------------------------------------
// Templates

// One literal of output text in which each '%' marks the place of one piece.
// The places are found at compile time, so filling a template copies the
// literal's pieces at fixed lengths; the number of pieces is checked at
// compile time too.
struct Template {
    static constexpr std::size_t maxMarks = 6;

    std::string_view text;
    std::array<std::size_t, maxMarks> marks{};
    std::size_t count = 0;

    template <std::size_t N>
    consteval Template(const char (&literal)[N]) : text(literal, N - 1) {  // NOLINT: implicit on purpose
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%') {
                if (count == maxMarks) throw "a template has at most maxMarks places";
                marks[count++] = i;
            }
        }
    }

    // The number of characters the template writes itself, the marks excluded.
    [[nodiscard]] constexpr std::size_t fixedSize() const { return text.size() - count; }
};

// The literal text of template T before its place I; I == T.count gives
// the text after the last place.
template <const Template& T, std::size_t I>
constexpr std::string_view textBefore =
    T.text.substr(I == 0 ? 0 : T.marks[I - 1] + 1,
                  (I == T.count ? T.text.size() : T.marks[I]) - (I == 0 ? 0 : T.marks[I - 1] + 1));

// A measure adds the template's fixed text as one constant, known at compile
// time, and then only its pieces' bounds: about 23 instructions fewer for
// each of the built-in documents' conversions (the instruction counts of one
// conversion, docs/PERFORMANCE.md, fifth round).
template <const Template& T, class Out, std::size_t... I, class... Pieces>
inline void fillPlaces(Out& out, std::index_sequence<I...>, const Pieces&... pieces) {
    if constexpr (Measuring<Out>) {
        out.add(T.fixedSize());
        (put(out, pieces), ...);
    } else {
        ((out.append(textBefore<T, I>), put(out, pieces)), ...);
        out.append(textBefore<T, T.count>);
    }
}

// Puts the template T with `pieces` in its places, in order.
template <const Template& T, Sink Out, class... Pieces>
inline void fill(Out& out, const Pieces&... pieces) {
    static_assert(T.count == sizeof...(Pieces), "one piece for every place of the template");
    fillPlaces<T>(out, std::index_sequence_for<Pieces...>{}, pieces...);
}

}  // namespace query2aql::aql::detail
