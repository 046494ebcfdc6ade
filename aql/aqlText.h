// Writing rules for the pieces of AQL text: templates, names and values.
// Internal to the converter.
//
//   constexpr Template nodeHeader{"LET n% = (\n\tFOR x IN % \n"};
//   fill<nodeHeader>(out, int64_t{2}, CollectionName{"my airports"});
//   // appends "LET n2 = (\n\tFOR x IN `my airports` \n"
//
// Every writer appends to the caller's string and builds no temporary text;
// integers go through std::to_chars into a stack buffer. Each name or value is
// scanned once to decide its form, then copied.
//
// Each writer has a size bound beside it (nameBound, valueBound, ...), an upper
// limit on what it appends, so that a conversion can reserve its whole text in
// one go without scanning the names.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace aql {

// ---------------------------------------------------------------------------
// Templates

// One literal of output text in which each '%' marks the place of one value.
// The places are found at compile time, so filling a template only copies the
// literal's pieces; the number of values is checked at compile time too.
struct Template {
    static constexpr std::size_t kMaxMarks = 6;

    std::string_view text;
    std::array<std::size_t, kMaxMarks> marks{};
    std::size_t count = 0;

    template <std::size_t N>
    consteval Template(const char (&literal)[N]) : text(literal, N - 1) {  // NOLINT: implicit on purpose
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%') {
                if (count == kMaxMarks) throw "a template has at most kMaxMarks places";
                marks[count++] = i;
            }
        }
    }

    // The number of characters the template writes itself, the marks excluded.
    [[nodiscard]] constexpr std::size_t fixedSize() const { return text.size() - count; }
};

// Values that a template place takes, each written by its own rule.
struct CollectionName {
    std::string_view text;  // a collection or aggregate function name
};
struct AttributeName {
    std::string_view text;  // an attribute name, possibly a dotted path
};
struct QuotedValue {
    std::string_view text;
};
struct PatternValue {
    std::string_view text;
};
struct BareValue {
    std::string_view text;
};

// ---------------------------------------------------------------------------
// Names

// An AQL identifier: an ASCII letter followed by ASCII letters, digits and
// underscores, or one or more underscores followed by a letter and then
// letters, digits and underscores ("_key" yes; "_", "__" and "_1" no).
[[nodiscard]] bool isIdentifier(std::string_view text);

// One of the query language's keywords, in any capitalisation.
[[nodiscard]] bool isReservedWord(std::string_view word);

// A name that may stand bare: an identifier and no reserved word.
[[nodiscard]] inline bool isPlainName(std::string_view text) {
    return isIdentifier(text) && !isReservedWord(text);
}

// A collection or function name: bare when plain, else between backticks
// with a backslash before every backtick and every backslash.
void writeName(std::string& out, std::string_view name);

// An attribute name. A path (words of ASCII letters, digits and underscores,
// each beginning with a letter or underscore, joined by single points) keeps
// its points, and only the words that are no plain name go between
// backticks, so that it still means the nested attribute. Any other name,
// the empty one included, is written whole between backticks, escaped as a
// collection name is.
void writeAttribute(std::string& out, std::string_view name);

// Upper limit on what writeName or writeAttribute append for a name.
[[nodiscard]] constexpr std::size_t nameBound(std::string_view name) { return 2 * name.size() + 2; }

// ---------------------------------------------------------------------------
// Values

// A number literal: an optional minus sign, then 0 or a non-zero digit
// followed by digits, then optionally a point and one or more digits.
[[nodiscard]] bool isNumberLiteral(std::string_view text);

// Between double quotes, with a backslash before every double quote and
// every backslash.
void writeQuoted(std::string& out, std::string_view value);

// Like a quoted value, with the wildcard '%' just inside each quote.
void writePattern(std::string& out, std::string_view value);

// Unchanged when a number literal or one of true and false, else quoted.
void writeBare(std::string& out, std::string_view value);

// Upper limit on what any of the three value writers append.
[[nodiscard]] constexpr std::size_t valueBound(std::string_view value) { return 2 * value.size() + 4; }

// ---------------------------------------------------------------------------
// Integers

// In decimal, with a leading minus sign when negative.
void writeInt(std::string& out, std::int64_t value);

// The number of characters writeInt appends.
[[nodiscard]] constexpr std::size_t decimalLength(std::int64_t value) {
    std::size_t length = value < 0 ? 2 : 1;
    // Dividing keeps the most negative value in range, unlike negating it.
    for (std::int64_t rest = value / 10; rest != 0; rest /= 10) ++length;
    return length;
}

// ---------------------------------------------------------------------------
// Filling templates

inline void put(std::string& out, std::string_view text) { out.append(text); }
inline void put(std::string& out, std::int64_t value) { writeInt(out, value); }
inline void put(std::string& out, CollectionName name) { writeName(out, name.text); }
inline void put(std::string& out, AttributeName name) { writeAttribute(out, name.text); }
inline void put(std::string& out, QuotedValue value) { writeQuoted(out, value.text); }
inline void put(std::string& out, PatternValue value) { writePattern(out, value.text); }
inline void put(std::string& out, BareValue value) { writeBare(out, value.text); }

// A piece that writes itself, for places whose text is chosen case by case.
template <class Writer>
    requires std::invocable<const Writer&, std::string&>
void put(std::string& out, const Writer& writer) {
    writer(out);
}

template <const Template& T, std::size_t... I, class... Args>
void fillPlaces(std::string& out, std::index_sequence<I...>, const Args&... args) {
    std::size_t at = 0;
    ((out.append(T.text.substr(at, T.marks[I] - at)), put(out, args), at = T.marks[I] + 1), ...);
    out.append(T.text.substr(at));
}

// Appends the template T with args written into its places, in order.
template <const Template& T, class... Args>
void fill(std::string& out, const Args&... args) {
    static_assert(T.count == sizeof...(Args), "one value for every place of the template");
    fillPlaces<T>(out, std::index_sequence_for<Args...>{}, args...);
}

}  // namespace aql
