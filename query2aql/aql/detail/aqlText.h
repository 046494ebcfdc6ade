// The pieces of AQL text and the one type every block writer writes into.
// Internal to the converter.
//
//   constexpr Template nodeHeader{"LET n% = (\n\tFOR x IN % \n"};
//   std::string out;
//   InlineValues values;
//   Text text(out, 0, values);
//   fill<nodeHeader>(text, Index{2}, Collection{"my airports"});
//   text.finish();
//   // out == "LET n2 = (\n\tFOR x IN `my airports` \n"
//
// A Text appends to a string. A template asks for room for the most its
// text and pieces can write (each piece's bound is stated beside its writer)
// and is then written without checks; when the room left is short the
// string grows, so a bound that is too small costs an allocation, never a
// write out of bounds. The converter reserves the whole text's bound up
// front (textRoom in convertQuery.cpp), so that a conversion allocates its
// text once.
//
// Inline and bind mode write the same pieces but two: a constraint value and
// a collection name, which a Values strategy writes (InlineValues here, the
// bind parameters in bindParameters.h).
//
// The compact layout (Layout::Compact) writes each template in a form made
// from its text at compile time, its white space already made what the
// layout keeps; only the runs where one template meets the next are joined
// as the text is written. Pieces hold white space only inside literals, or
// between tokens of their own (an operator's blanks), never at their ends,
// so a run never spans a piece.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "query2aql/text/escape.h"

namespace query2aql::aql::detail {

// ASCII ranges tested by hand, because <cctype> depends on the locale.
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For each byte, whether it is a character of a word of a name: a letter, a
// digit or the underscore. A table, since names are scanned a character at
// a time.
inline constexpr std::array<bool, 256> wordChars = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        const auto byte = static_cast<char>(c);
        table[c] = isLetter(byte) || isDigit(byte) || byte == '_';
    }
    return table;
}();
constexpr bool isWordChar(char c) { return wordChars[static_cast<unsigned char>(c)]; }

// Whether text is the N characters at `known`, a constant: compared at the
// length known at compile time, which takes a few integer comparisons rather
// than a call.
template <std::size_t N>
[[nodiscard]] constexpr bool equalsConstant(std::string_view text, const char* known) {
    if (text.size() != N) return false;
    if consteval {
        return text == std::string_view(known, N);
    } else {
        return std::memcmp(text.data(), known, N) == 0;
    }
}

// The number of characters of value in decimal.
[[nodiscard]] constexpr std::size_t decimalLength(std::int64_t value) {
    if (value >= 0 && value < 10) return 1;  // most depths and indices
    std::size_t length = value < 0 ? 2 : 1;
    std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (; magnitude >= 10; magnitude /= 10) ++length;
    return length;
}

// Copies text to `to` and returns the end of the copy. Most pieces are
// short: one of up to 16 characters is copied as its first and last eight,
// four or two bytes, overlapping, which costs less than a call of memcpy.
inline char* copyText(char* to, std::string_view text) {
    const char* const from = text.data();
    const std::size_t n = text.size();
    const auto ends = [&]<class Chunk>(Chunk head, Chunk tail) {
        std::memcpy(&head, from, sizeof(Chunk));
        std::memcpy(&tail, from + n - sizeof(Chunk), sizeof(Chunk));
        std::memcpy(to, &head, sizeof(Chunk));
        std::memcpy(to + n - sizeof(Chunk), &tail, sizeof(Chunk));
    };
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        ends(std::uint64_t{}, std::uint64_t{});
    } else if (n >= 4) {
        ends(std::uint32_t{}, std::uint32_t{});
    } else if (n >= 2) {
        ends(std::uint16_t{}, std::uint16_t{});
    } else if (n == 1) {
        *to = *from;
    }
    return to + n;
}

// The most characters a 64-bit integer takes in decimal, its sign included.
inline constexpr std::size_t maxIntegerLength = 20;

// How the text is laid out: its blocks and FILTER lines on lines of their
// own, or compact, on one line (queryConverter.h says what each holds).
enum class Layout { Lines, Compact };

// ---------------------------------------------------------------------------
// Where text goes

// The end of a string, written through room asked for in advance.
class Buffer {
public:
    // Appends to `out`, with room for `reserve` characters made at once.
    Buffer(std::string& out, std::size_t reserve) : out_(out), used_(out.size()) { grow(reserve); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Room for at least n characters at the write position.
    [[nodiscard]] char* room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - at_) < n) grow(n);
        return at_;
    }
    // Moves the write position to `to`, the end of what was written in room().
    void advance(char* to) { at_ = to; }

    void append(std::string_view text) { at_ = copyText(room(text.size()), text); }

    // The offset in the string of `at`, a place in the room; and the text
    // written at an offset, which stays where it is however the string grows.
    [[nodiscard]] std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - out_.data()); }
    [[nodiscard]] std::string_view written(std::size_t offset, std::size_t size) const {
        return {out_.data() + offset, size};
    }
    void push_back(char c) { *room(1) = c; ++at_; }

    // Cuts the string to what was written.
    void finish() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }

private:
    void grow(std::size_t n);

    std::string& out_;
    std::size_t used_;  // what the string held before, until the first growth
    char* at_ = nullptr;
    char* end_ = nullptr;
};

// ---------------------------------------------------------------------------
// Pieces

// The position of an entity or relation in its list, in decimal.
struct Index {
    std::size_t value;
};

// A collection or function name: bare when plain, else between backticks
// with a backslash before every backtick and every backslash.
struct Name {
    std::string_view text;
};

// A collection name, which bind mode makes a parameter; inline, a Name.
struct Collection {
    std::string_view text;
};

// An attribute name. A path (words of ASCII letters, digits and underscores,
// each beginning with a letter or underscore, joined by single points) keeps
// its points, and only its words that are no plain name go between
// backticks, so that it still means the nested attribute. Any other name,
// the empty one included, is written whole between backticks, escaped as a
// collection name is.
struct Attribute {
    std::string_view text;
};

enum class ValueForm {
    Quoted,   // between double quotes, with a backslash before every double quote and every backslash
    Pattern,  // a LIKE pattern: each backslash doubled, the wildcard '%' at each end, then quoted
    Bare,     // unchanged when a number literal or one of true and false, else quoted
};

// A constraint's value, in one of the three forms; bind mode makes it a
// parameter.
struct Value {
    std::string_view text;
    ValueForm form;
};

// Each bound: a name or attribute may have every character escaped and two
// backticks; a pattern's backslash takes four characters. In the compact
// layout a control character of a literal takes six, \u00XX, and so does
// a Unicode line break of two or three bytes.
inline constexpr std::size_t compactCharacterBound = 6;
[[nodiscard]] constexpr std::size_t nameCharacterBound(Layout layout) {
    return layout == Layout::Compact ? compactCharacterBound : 2;
}
[[nodiscard]] constexpr std::size_t valueCharacterBound(Layout layout) {
    return layout == Layout::Compact ? compactCharacterBound : 4;
}
[[nodiscard]] constexpr std::size_t nameBound(std::string_view name, Layout layout = Layout::Lines) {
    return nameCharacterBound(layout) * name.size() + 2;
}
[[nodiscard]] constexpr std::size_t valueBound(std::string_view value, Layout layout = Layout::Lines) {
    return valueCharacterBound(layout) * value.size() + 4;
}

// An AQL identifier: an ASCII letter followed by ASCII letters, digits and
// underscores, or one or more underscores followed by a letter and then
// letters, digits and underscores ("_key" yes; "_", "__" and "_1" no).
[[nodiscard]] bool isIdentifier(std::string_view text);

// One of the query language's keywords, in any capitalisation.
[[nodiscard]] bool isKeyword(std::string_view word);

// A name that may stand bare: an identifier and no keyword.
[[nodiscard]] inline bool isPlainName(std::string_view text) { return isIdentifier(text) && !isKeyword(text); }

// A number literal: an optional minus sign, then 0 or a non-zero digit
// followed by digits, then optionally a point and one or more digits.
[[nodiscard]] constexpr bool isNumberLiteral(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    if (at != end && *at == '-') ++at;
    if (at == end || !isDigit(*at)) return false;
    if (*at++ != '0') {
        while (at != end && isDigit(*at)) ++at;
    }
    if (at == end) return true;
    if (*at++ != '.' || at == end) return false;
    while (at != end && isDigit(*at)) ++at;
    return at == end;
}

// Whether a value of the bare form stands unquoted: a number literal, true or false.
[[nodiscard]] inline bool standsBare(std::string_view text) {
    return isNumberLiteral(text) || equalsConstant<4>(text, "true") || equalsConstant<5>(text, "false");
}

// Each writes at `at`, within its bound, and returns the end of what it
// wrote; the compact layout escapes the line breaks of literals.
template <Layout layout = Layout::Lines>
char* writeName(char* at, std::string_view name);
template <Layout layout = Layout::Lines>
char* writeAttribute(char* at, std::string_view name);
template <Layout layout = Layout::Lines>
char* writeValue(char* at, const Value& value);

// Writes text at `at` as `form` escapes it, within the form's bound, and
// returns the end of what it wrote. A short text is first scanned for its
// plain start, which is copied whole: most texts escape nothing, and the
// escaper's block-wise writer costs more than the whole of so short a text.
char* writeEscapedText(char* at, std::string_view text, text::Form form);

// Writes value in decimal, with a minus sign when negative, within
// maxIntegerLength characters.
char* writeInteger(char* at, std::int64_t value);

// ---------------------------------------------------------------------------
// Templates

// One literal of output text in which each '%' marks the place of one piece.
// The places are found at compile time, and the number of pieces given is
// checked against them at compile time too.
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

// ---------------------------------------------------------------------------
// The compact layout of templates

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

// A run of white space as the compact layout writes it: its blanks as they
// are when it holds nothing else, one blank when it holds a tab, a line feed
// or a carriage return.
struct Space {
    std::size_t blanks = 0;
    bool breaks = false;

    [[nodiscard]] constexpr std::size_t size() const { return breaks ? 1 : blanks; }
    // Two runs that meet are one.
    friend constexpr Space operator+(Space a, Space b) { return {a.blanks + b.blanks, a.breaks || b.breaks}; }
};

// A template's text in the compact layout: the text before each place and
// after the last (as textBefore) with each run of white space within it
// already made what the layout writes, and the runs at its two ends apart,
// since each joins the run of the text next to it.
template <std::size_t N>
struct CompactTemplate {
    std::array<char, N> chars{};
    std::array<std::size_t, Template::maxMarks + 1> starts{};
    std::array<std::size_t, Template::maxMarks + 1> ends{};
    Space leading;
    Space trailing;
    bool spaceOnly = false;  // no token at all: the whole template is its leading run
};

template <std::size_t N>
consteval CompactTemplate<N> compactTemplate(const Template& t) {
    CompactTemplate<N> form;
    std::size_t out = 0;
    std::size_t place = 0;
    Space run;
    bool token = false;
    for (std::size_t i = 0; i < t.text.size(); ++i) {
        const char c = t.text[i];
        if (isSpace(c)) {
            run = run + Space{c == ' ' ? std::size_t{1} : 0, c != ' '};
            continue;
        }
        // A token begins: the run before it is written, or is the leading one.
        if (token) {
            for (std::size_t k = 0; k < run.size(); ++k) form.chars[out++] = ' ';
        } else {
            form.leading = run;
        }
        run = {};
        token = true;
        if (c == '%') {
            form.ends[place++] = out;
            form.starts[place] = out;
        } else if (isQuote(c)) {
            // A literal of the template is copied as it is; none holds a
            // control character, a backslash or a place.
            form.chars[out++] = c;
            for (++i; i < t.text.size() && t.text[i] != c; ++i) {
                if (static_cast<unsigned char>(t.text[i]) < 0x20 || t.text[i] == '\\' || t.text[i] == '%')
                    throw "a template's literal holds plain characters";
                form.chars[out++] = t.text[i];
            }
            if (i == t.text.size()) throw "a template's literal is closed";
            form.chars[out++] = c;
        } else {
            form.chars[out++] = c;
        }
    }
    if (token) {
        form.trailing = run;
    } else {
        form.leading = run;
        form.spaceOnly = true;
    }
    form.ends[place] = out;
    return form;
}

template <const Template& T>
inline constexpr auto compactOf = compactTemplate<T.text.size() + 1>(T);

// The compact text of template T before its place I, as textBefore.
template <const Template& T, std::size_t I>
constexpr std::string_view compactBefore{compactOf<T>.chars.data() + compactOf<T>.starts[I],
                                         compactOf<T>.ends[I] - compactOf<T>.starts[I]};

// ---------------------------------------------------------------------------
// Values: how a mode writes constraint values and collection names

// The most a kind of text takes when written: so much a character of its
// own, and so much besides.
struct Room {
    std::size_t perCharacter;
    std::size_t fixed;

    [[nodiscard]] constexpr std::size_t of(std::string_view text) const { return perCharacter * text.size() + fixed; }
};

// What a text will hold, counted before it is written: the bound of
// everything but its values and collection names, and those apart, since
// each mode writes them its own way.
struct TextRoom {
    std::size_t fixed = 0;
    std::size_t values = 0;
    std::size_t valueBytes = 0;
    std::size_t collections = 0;  // every use, a name used twice twice
    std::size_t collectionBytes = 0;
    std::size_t names = 0;  // attributes and function names
    std::size_t nameBytes = 0;
    std::size_t indexLength = maxIntegerLength;  // the most digits of any Index

    void addName(std::string_view text) {
        ++names;
        nameBytes += text.size();
    }
    void addValue(std::string_view text) {
        ++values;
        valueBytes += text.size();
    }
    void addCollection(std::string_view name) {
        ++collections;
        collectionBytes += name.size();
    }
};

// The rooms of a mode's values and collection names. A mode is a type
// derived from this that writes both at a place within their rooms:
//
//   char* value(char* at, const Value& value);
//   char* collection(char* at, std::string_view name);
//
// each returning the end of what it wrote. The Text takes the mode as a
// parameter of its type, so that each value is written by a direct call.
class Values {
public:
    Values(Room ofValue, Room ofCollection) : valueRoom(ofValue), collectionRoom(ofCollection) {}

    // The most that a text of `room` takes in `layout` when this writes its values.
    [[nodiscard]] std::size_t textBound(const TextRoom& room, Layout layout = Layout::Lines) const {
        return room.fixed + nameCharacterBound(layout) * room.nameBytes + nameBound({}) * room.names +
               valueRoom.perCharacter * room.valueBytes + valueRoom.fixed * room.values +
               collectionRoom.perCharacter * room.collectionBytes + collectionRoom.fixed * room.collections;
    }

    const Room valueRoom;
    const Room collectionRoom;
};

// The values themselves, in the text, as literals of `layout`.
template <Layout layout = Layout::Lines>
class InlineValues final : public Values {
public:
    InlineValues()
        : Values({valueCharacterBound(layout), valueBound({})}, {nameCharacterBound(layout), nameBound({})}) {}

    static char* value(char* at, const Value& value) { return writeValue<layout>(at, value); }
    static char* collection(char* at, std::string_view name) { return writeName<layout>(at, name); }
};

// ---------------------------------------------------------------------------
// Text

// The text of a query as the block writers write it: fixed text, integers
// and names alike in both modes, values and collection names as the mode
// V (InlineValues, or BindParameters in bindParameters.h) writes them.
//
// A template is written in room asked for once, at its bound, through a
// position held in a local variable: the stores of its characters then
// need not reload the buffer's position after each one. The layout is a
// parameter of the type, so that each layout's writers hold only its own
// code.
template <Layout layout = Layout::Lines, class V = InlineValues<layout>>
class Text {
public:
    // Appends to `out`, with room for `reserve` characters made at once.
    // Every Index written has at most `indexLength` digits.
    Text(std::string& out, std::size_t reserve, V& values, std::size_t indexLength = maxIntegerLength)
        : buffer_(out, reserve), values_(values), indexLength_(indexLength) {}

    // Writes the template T with `pieces` in its places, in order.
    template <const Template& T, class... Pieces>
    void fill(const Pieces&... pieces) {
        static_assert(T.count == sizeof...(Pieces), "one piece for every place of the template");
        if constexpr (layout == Layout::Compact) {
            fillCompact<T>(pieces...);
        } else {
            char* at = buffer_.room(T.fixedSize() + (bound(pieces) + ... + 0));
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((at = copyLiteral<textBefore<T, I>>(at), at = write(at, pieces)), ...);
            }(std::index_sequence_for<Pieces...>{});
            buffer_.advance(copyLiteral<textBefore<T, T.count>>(at));
        }
    }

    // Cuts the string to what was written; in the compact layout the run of
    // white space at the end is dropped.
    void finish() { buffer_.finish(); }

private:
    // The run of white space before the template is written once its first
    // token is: joined with the run the text before it ended in, and dropped
    // at the start of the text. Its run at the end waits for the next.
    template <const Template& T, class... Pieces>
    void fillCompact(const Pieces&... pieces) {
        constexpr auto& form = compactOf<T>;
        if constexpr (form.spaceOnly) {
            pending_ = pending_ + form.leading;
        } else {
            const Space before = started_ ? pending_ + form.leading : Space{};
            // The run before takes no more than the runs it joins, which the
            // bounds of this template and the one before count.
            char* at = buffer_.room(T.fixedSize() + pending_.size() + (bound(pieces) + ... + 0));
            at = std::fill_n(at, before.size(), ' ');
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((at = copyLiteral<compactBefore<T, I>>(at), at = write(at, pieces)), ...);
            }(std::index_sequence_for<Pieces...>{});
            buffer_.advance(copyLiteral<compactBefore<T, T.count>>(at));
            pending_ = form.trailing;
            started_ = true;
        }
    }

    // A template's own text, copied at its length known at compile time,
    // which the compiler writes as a few stores in the block writer itself.
    template <const std::string_view& text>
    static char* copyLiteral(char* at) {
        std::memcpy(at, text.data(), text.size());
        return at + text.size();
    }

    // Each piece's bound, and its writer within that bound.
    static constexpr std::size_t bound(std::string_view text) { return text.size(); }
    static char* write(char* at, std::string_view text) { return copyText(at, text); }
    static constexpr std::size_t bound(char) { return 1; }
    static char* write(char* at, char c) {
        *at = c;
        return at + 1;
    }
    // Depths and limits, with a minus sign when negative.
    // Most indices and depths have one digit, written without a call.
    static constexpr std::size_t bound(std::int64_t value) { return decimalLength(value); }
    static char* write(char* at, std::int64_t value) {
        if (value < 0 || value > 9) return writeInteger(at, value);
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    [[nodiscard]] std::size_t bound(Index) const { return indexLength_; }
    static char* write(char* at, Index index) { return write(at, static_cast<std::int64_t>(index.value)); }
    static constexpr std::size_t bound(Name name) { return nameBound(name.text, layout); }
    static char* write(char* at, Name name) { return writeName<layout>(at, name.text); }
    static constexpr std::size_t bound(Attribute attribute) { return nameBound(attribute.text, layout); }
    static char* write(char* at, Attribute attribute) { return writeAttribute<layout>(at, attribute.text); }
    [[nodiscard]] std::size_t bound(const Value& value) const { return values_.valueRoom.of(value.text); }
    char* write(char* at, const Value& value) { return values_.value(at, value); }
    [[nodiscard]] std::size_t bound(Collection collection) const {
        return values_.collectionRoom.of(collection.text);
    }
    char* write(char* at, Collection collection) { return values_.collection(at, collection.text); }

    Buffer buffer_;
    V& values_;
    std::size_t indexLength_;
    // The compact layout's run of white space not yet written, and whether
    // any token has been.
    Space pending_;
    bool started_ = false;
};

// Writes the template T with `pieces` in its places, in order.
template <const Template& T, Layout layout, class V, class... Pieces>
void fill(Text<layout, V>& out, const Pieces&... pieces) {
    out.template fill<T>(pieces...);
}

}  // namespace query2aql::aql::detail
