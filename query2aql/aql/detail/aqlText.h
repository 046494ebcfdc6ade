// Writing rules for the pieces of AQL text: templates, names and values.
// Internal to the converter.
//
//   constexpr Template nodeHeader{"LET n% = (\n\tFOR x IN % \n"};
//   fill<nodeHeader>(out, int64_t{2}, CollectionName{"my airports"});
//   // appends "LET n2 = (\n\tFOR x IN `my airports` \n"
//
// Every writer has a size bound beside it (nameBound, valueBound, ...), an
// upper limit on what it writes, so that a conversion can reserve its whole
// text in one go without scanning the names. The conversion then writes
// through a Cursor into that room: a piece of a template is a copy of known
// length, with no capacity check and no call. Each name or value is scanned
// once to decide its form, then copied; one of up to 16 characters is copied
// by the very loads that test it. Integers go straight into the text.
//
// Every writer also comes in a form that appends to a std::string, making
// room for its bound first, for callers that write one piece at a time.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace query2aql::aql {

// ---------------------------------------------------------------------------
// Writing into reserved room

// The first and the last word of a short text, which overlap when the text
// is shorter than two words.
template <class Word>
struct EndWords {
    Word head;
    Word tail;
};

// Copies n characters, sizeof(Word) <= n <= 2 * sizeof(Word), as its first
// and last word, and returns both: callers that test the text's characters
// test these words instead of reading the text again.
template <class Word>
EndWords<Word> copyOverlapping(char* to, const char* from, std::size_t n) {
    EndWords<Word> words;
    std::memcpy(&words.head, from, sizeof(Word));
    std::memcpy(&words.tail, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &words.head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &words.tail, sizeof(Word));
    return words;
}

// The write position in text whose room was reserved beforehand. It checks
// nothing: the caller has made room for the sum of the writers' bounds.
//
// The writers kept out of line take the position and return where they
// stopped, so that no writer takes a Cursor's address. A Cursor held by value
// (a line or block writer's own, passed in and returned) then keeps its
// position in a register: were its address taken, every character stored
// could, as far as the compiler can tell, change the position, which would
// be reloaded after each store.
class Cursor {
public:
    explicit Cursor(char* at) : at_(at) {}

    // A piece of known length (a template's literal) is one fixed-size copy;
    // a short piece of any length is two overlapping loads and stores, which
    // cost less than a call of memcpy.
    void append(std::string_view text) { at_ = copied(at_, text); }
    void push_back(char c) { *at_++ = c; }

    // The writers of names, values and integers below, into the room.
    void writeName(std::string_view name) { at_ = nameAt(at_, name); }
    void writeAttribute(std::string_view name) { at_ = attributeAt(at_, name); }
    void writeQuoted(std::string_view value) { at_ = quotedAt(at_, value); }
    void writePattern(std::string_view value) { at_ = patternAt(at_, value); }
    void writeBare(std::string_view value) { at_ = bareAt(at_, value); }
    void writeInt(std::int64_t value) {
        // Indices and depths are mostly one digit, written here in line.
        if (value >= 0 && value < 10) {
            *at_++ = static_cast<char>('0' + value);
        } else {
            at_ = longIntAt(at_, value);
        }
    }

    [[nodiscard]] char* position() const { return at_; }

private:
    // Copies text to `to` and returns the end of the copy.
    static char* copied(char* to, std::string_view text) {
        if (__builtin_constant_p(text.size()) || text.size() > 16) {
            std::memcpy(to, text.data(), text.size());
        } else {
            copyShort(to, text.data(), text.size());
        }
        return to + text.size();
    }

    // Copies n <= 16 characters: both halves are read before either is
    // written, and each byte lies within [from, from + n).
    static void copyShort(char* to, const char* from, std::size_t n) {
        if (n >= 8) {
            copyOverlapping<std::uint64_t>(to, from, n);
        } else if (n >= 4) {
            copyOverlapping<std::uint32_t>(to, from, n);
        } else if (n >= 2) {
            copyOverlapping<std::uint16_t>(to, from, n);
        } else if (n == 1) {
            *to = *from;
        }
    }

    // Each writes at `at` and returns the end of what it wrote.
    static char* nameAt(char* at, std::string_view name);
    static char* attributeAt(char* at, std::string_view name);
    static char* quotedAt(char* at, std::string_view value);
    static char* patternAt(char* at, std::string_view value);
    static char* bareAt(char* at, std::string_view value);
    static char* longIntAt(char* at, std::int64_t value);
    static char* backtickedAt(char* at, std::string_view name);
    static char* pathAt(char* at, std::string_view name, const char* firstWordEnd);
    static char* wordInBackticksAt(char* at, std::string_view word);
#if defined(__SSE2__)
    static char* shortPathAt(char* at, std::string_view name, unsigned points);
#endif

    char* at_;
};

// Appends to out what write puts through a Cursor, which is at most bound
// characters: room for bound is made once, and the string ends where the
// cursor stopped. (The size that resize_and_overwrite hands to its writer is
// not used: libstdc++ 12 hands over the grown capacity instead.)
template <class Write>
    requires std::invocable<const Write&, Cursor&>
void appendWithin(std::string& out, std::size_t bound, const Write& write) {
    const std::size_t size = out.size();
    out.resize_and_overwrite(size + bound, [&](char* data, std::size_t) {
        Cursor cursor(data + size);
        write(cursor);
        const auto written = static_cast<std::size_t>(cursor.position() - data);
        // The bounds are upper limits by construction, and the tests and
        // fuzzers hold them to it. Should one ever fall short, the text has
        // run past its room: stop at once rather than go on with a broken heap.
        if (written > size + bound) std::abort();
        return written;
    });
}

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

// The longest text writeInt writes.
constexpr std::size_t intBound = 20;

// The powers of ten that an int64_t's magnitude can reach.
inline constexpr auto powersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;  // wraps after the last entry, which is never used
    }
    return powers;
}();

// The number of characters writeInt appends. The magnitude's bit width
// times log10(2) (1233 / 4096) is its number of digits or one less; one
// comparison with a power of ten tells which. (Or-ing in 1 makes 0 a digit
// long and changes no other length: no power of ten from 10 up is odd.)
[[nodiscard]] constexpr std::size_t decimalLength(std::int64_t value) {
    if (value >= 0 && value < 10) return 1;  // most indices and depths
    const std::uint64_t magnitude =
        (value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value)) | 1;
    const auto floorLog = static_cast<std::size_t>((std::bit_width(magnitude) * 1233) >> 12);
    return (value < 0 ? 1 : 0) + floorLog + (magnitude >= powersOfTen[floorLog] ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The writers appending to a string make room for their bound first

inline void writeName(std::string& out, std::string_view name) {
    appendWithin(out, nameBound(name), [&](Cursor& cursor) { cursor.writeName(name); });
}
inline void writeAttribute(std::string& out, std::string_view name) {
    appendWithin(out, nameBound(name), [&](Cursor& cursor) { cursor.writeAttribute(name); });
}
inline void writeQuoted(std::string& out, std::string_view value) {
    appendWithin(out, valueBound(value), [&](Cursor& cursor) { cursor.writeQuoted(value); });
}
inline void writePattern(std::string& out, std::string_view value) {
    appendWithin(out, valueBound(value), [&](Cursor& cursor) { cursor.writePattern(value); });
}
inline void writeBare(std::string& out, std::string_view value) {
    appendWithin(out, valueBound(value), [&](Cursor& cursor) { cursor.writeBare(value); });
}
inline void writeInt(std::string& out, std::int64_t value) {
    appendWithin(out, intBound, [&](Cursor& cursor) { cursor.writeInt(value); });
}

// ---------------------------------------------------------------------------
// Filling templates

inline void put(std::string& out, std::string_view text) { out.append(text); }
inline void put(std::string& out, char c) { out.push_back(c); }
inline void put(std::string& out, std::int64_t value) { writeInt(out, value); }
inline void put(std::string& out, CollectionName name) { writeName(out, name.text); }
inline void put(std::string& out, AttributeName name) { writeAttribute(out, name.text); }
inline void put(std::string& out, QuotedValue value) { writeQuoted(out, value.text); }
inline void put(std::string& out, PatternValue value) { writePattern(out, value.text); }
inline void put(std::string& out, BareValue value) { writeBare(out, value.text); }

inline void put(Cursor& out, std::string_view text) { out.append(text); }
inline void put(Cursor& out, char c) { out.push_back(c); }
inline void put(Cursor& out, std::int64_t value) { out.writeInt(value); }
inline void put(Cursor& out, CollectionName name) { out.writeName(name.text); }
inline void put(Cursor& out, AttributeName name) { out.writeAttribute(name.text); }
inline void put(Cursor& out, QuotedValue value) { out.writeQuoted(value.text); }
inline void put(Cursor& out, PatternValue value) { out.writePattern(value.text); }
inline void put(Cursor& out, BareValue value) { out.writeBare(value.text); }

// A piece that writes itself, for places whose text is chosen case by case.
template <class Out, class Writer>
    requires std::invocable<const Writer&, Out&>
[[gnu::always_inline]] inline void put(Out& out, const Writer& writer) {
    writer(out);
}

// The literal text of template T before its place I; I == T.count gives
// the text after the last place. Known at compile time, so that each piece
// is a copy of fixed length.
template <const Template& T, std::size_t I>
constexpr std::string_view pieceBefore =
    T.text.substr(I == 0 ? 0 : T.marks[I - 1] + 1, (I == T.count ? T.text.size() : T.marks[I]) -
                                                       (I == 0 ? 0 : T.marks[I - 1] + 1));

// In line, so that a Cursor held by value stays in a register.
template <const Template& T, class Out, std::size_t... I, class... Args>
[[gnu::always_inline]] inline void fillPlaces(Out& out, std::index_sequence<I...>, const Args&... args) {
    ((out.append(pieceBefore<T, I>), put(out, args)), ...);
    out.append(pieceBefore<T, T.count>);
}

// Writes the template T with args written into its places, in order, to a
// Cursor or a std::string.
template <const Template& T, class Out, class... Args>
[[gnu::always_inline]] inline void fill(Out& out, const Args&... args) {
    static_assert(T.count == sizeof...(Args), "one value for every place of the template");
    fillPlaces<T>(out, std::index_sequence_for<Args...>{}, args...);
}

}  // namespace query2aql::aql
