#include "query2aql/text/escape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "query2aql/detail/hints.h"
#include "query2aql/simd/block.h"

namespace query2aql::text {
namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

// What a form escapes, as named choices.
struct Description {
    // Whether the double quote and the backslash are written after a backslash.
    bool quoteAndBackslash = false;
    // Whether a backslash is written as four of them (a pattern inside a string).
    bool doubledBackslash = false;
    // Whether U+007F is written as \u007f.
    bool deleteCharacter = false;
    // The control characters written as a backslash and a letter; the others
    // are written as \u00XX.
    std::string_view shortLetters;
    // Whether the control characters are escaped at all.
    bool controls = true;
    // Whether the Unicode line breaks U+0085, U+2028 and U+2029 are written
    // as \u0085, \u2028 and \u2029.
    bool lineBreaks = false;
};

constexpr Description describe(Form form) {
    switch (form) {
        case Form::JSONString: return {.quoteAndBackslash = true, .shortLetters = "bfnrt"};
        case Form::JSONPattern: return {.quoteAndBackslash = true, .doubledBackslash = true, .shortLetters = "bfnrt"};
        case Form::Controls: return {.deleteCharacter = true, .shortLetters = "nrt"};
        case Form::QuotedControls: return {.quoteAndBackslash = true, .deleteCharacter = true, .shortLetters = "nrt"};
        case Form::PathKey: return {.quoteAndBackslash = true, .deleteCharacter = true, .shortLetters = ""};
        case Form::LineSafeJSONString:
            return {.quoteAndBackslash = true, .shortLetters = "bfnrt", .lineBreaks = true};
        case Form::LineSafeControls: return {.deleteCharacter = true, .shortLetters = "nrt", .lineBreaks = true};
        case Form::LineBreaks: return {.shortLetters = "", .controls = false, .lineBreaks = true};
    }
    return {};
}

// The control characters that have a letter of their own, and the letter.
constexpr std::string_view shortControls = "\b\f\n\r\t";
constexpr std::string_view shortControlLetters = "bfnrt";

// A byte's escape, its text first so that the whole entry can be stored at
// once where the output has room for it; size 0 when the byte is written as
// it is.
struct Escape {
    std::array<char, 7> text{};
    unsigned char size = 0;

    constexpr void set(std::string_view escape) {
        size = static_cast<unsigned char>(escape.size());
        for (std::size_t i = 0; i < escape.size(); ++i) text[i] = escape[i];
    }
};
static_assert(sizeof(Escape) == 8);

using Table = std::array<Escape, 256>;

constexpr Table tableOf(Form form) {
    const Description description = describe(form);
    Table table{};
    for (unsigned byte = 0; byte < (description.controls ? 0x20u : 0u); ++byte) {
        const auto c = static_cast<char>(byte);
        const std::size_t control = shortControls.find(c);
        if (control != std::string_view::npos &&
            description.shortLetters.find(shortControlLetters[control]) != std::string_view::npos) {
            const char escape[] = {'\\', shortControlLetters[control]};
            table[byte].set({escape, 2});
        } else {
            const char escape[] = {'\\', 'u', '0', '0', hexDigits[byte >> 4], hexDigits[byte & 0xf]};
            table[byte].set({escape, 6});
        }
    }
    if (description.deleteCharacter) table[0x7f].set("\\u007f");
    if (description.quoteAndBackslash) {
        table['"'].set("\\\"");
        table['\\'].set(description.doubledBackslash ? "\\\\\\\\" : "\\\\");
    }
    return table;
}

template <Form form>
constexpr Table table = tableOf(form);

template <Form form>
const Escape& escapeOf(char c) {
    return table<form>[static_cast<unsigned char>(c)];
}

// The Unicode line breaks in UTF-8, each with its escape; they all begin
// with one of two bytes.
struct LineBreak {
    std::string_view bytes;
    Escape escape;
};
constexpr std::array<LineBreak, 3> lineBreaks = [] {
    std::array<LineBreak, 3> breaks{{{"\xC2\x85", {}}, {"\xE2\x80\xA8", {}}, {"\xE2\x80\xA9", {}}}};
    breaks[0].escape.set("\\u0085");
    breaks[1].escape.set("\\u2028");
    breaks[2].escape.set("\\u2029");
    return breaks;
}();
constexpr char nextLineLead = '\xC2';
constexpr char separatorLead = '\xE2';

// The escape form writes for the bytes at `at`, and how many of them it
// stands for; an escape of size 0 when the byte at `at` is written as it is.
// end is where the readable bytes end.
struct Found {
    const Escape* escape;
    std::size_t length;
};
template <Form form>
QUERY2AQL_ALWAYS_INLINE inline Found escapeAt(const char* at, const char* end) {
    const Escape& escape = escapeOf<form>(*at);
    if constexpr (describe(form).lineBreaks) {
        if (escape.size == 0 && (*at == nextLineLead || *at == separatorLead)) {
            const std::string_view rest(at, static_cast<std::size_t>(end - at));
            for (const LineBreak& lineBreak : lineBreaks)
                if (rest.starts_with(lineBreak.bytes)) return {&lineBreak.escape, lineBreak.bytes.size()};
        }
    }
    return {&escape, 1};
}

// Bit i set where byte i of the block is one that form escapes, or may
// begin a line break that it escapes.
template <Form form>
QUERY2AQL_ALWAYS_INLINE inline std::uint64_t escapedBits(const simd::Block& block) {
    constexpr Description description = describe(form);
    simd::Matches matches{};
    if constexpr (description.controls) matches = block.Below(0x20);
    if constexpr (description.quoteAndBackslash) matches = matches | block.Equal('"') | block.Equal('\\');
    if constexpr (description.deleteCharacter) matches = matches | block.Equal('\x7f');
    if constexpr (description.lineBreaks) matches = matches | block.Equal(nextLineLead) | block.Equal(separatorLead);
    return matches.Bits();
}

// The first byte from `from` on that begins what form escapes, or end.
template <Form form>
const char* findEscaped(const char* from, const char* end) {
    while (from != end && escapeAt<form>(from, end).escape->size == 0) ++from;
    return from;
}

constexpr std::size_t block = simd::BlockSize;

// The most bytes an escape of form stands for: a line break in UTF-8, or
// one byte.
template <Form form>
constexpr std::size_t longestEscaped = describe(form).lineBreaks ? 3 : 1;

// Text is read a block at a time, each block with the one after it
// readable: the whole blocks from the text itself, the last bytes, fewer than
// two blocks and what an escape that ends a whole block may run into them,
// from a copy that a block of zeros follows. The zeros are no part of the
// text: the bits of a block past its length are dropped, and no line break
// begins with a zero, so none runs into them. The bytes after the zeros are
// left as they are: only the stores past the end of what is written, which
// are overwritten or dropped, read them.
template <Form form>
struct Blocks {
    static constexpr std::size_t lastRoom = 2 * block + longestEscaped<form> - 1;

    explicit Blocks(std::string_view text) {
        const std::size_t whole = text.size() < lastRoom ? 0 : (text.size() - lastRoom) / block + 1;
        start = text.data();
        end = start + whole * block;
        rest = text.size() - whole * block;
        if (rest != 0) std::memcpy(last.data(), end, rest);
        std::memset(last.data() + rest, 0, block);
    }

    // Returns the state that each(state, from, length) makes of the blocks
    // in turn, length being the block's bytes that belong to the text; the
    // last blocks' from points into `last`.
    template <class State, class Each>
    State fold(State state, Each each) const {
        for (const char* from = start; from != end; from += block) state = each(state, from, block);
        return foldLast(state, each);
    }

    template <class State, class Each>
    State foldLast(State state, Each each) const {
        for (std::size_t i = 0; i < rest; i += block) state = each(state, last.data() + i, std::min(block, rest - i));
        return state;
    }

    const char* start;
    const char* end;  // of the whole blocks
    std::size_t rest;
    // The last blocks, each with a block after it.
    std::array<char, (lastRoom + block - 1) / block * block + block> last;
};

// The bits of a block's bytes from `skip` on, and before `length`.
constexpr std::uint64_t bitsFrom(std::size_t skip) { return ~std::uint64_t{0} << skip; }
constexpr std::uint64_t bitsBefore(std::size_t length) {
    return length == block ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
}

// Where a measure is: the size so far, and how many bytes of the next block
// the last escape took.
struct Measuring {
    std::size_t size;
    std::size_t skip;
};

template <Form form>
std::size_t escapedSize(std::string_view text) {
    const Measuring measured =
        Blocks<form>(text).fold(Measuring{text.size(), 0}, [](Measuring measuring, const char* from, std::size_t length) {
            const char* past = from + measuring.skip;  // the bytes before it are measured
            std::uint64_t bits = escapedBits<form>(simd::Block(from)) & bitsFrom(measuring.skip) & bitsBefore(length);
            for (; bits != 0; bits &= bits - 1) {
                const char* const escaped = from + std::countr_zero(bits);
                const Found found = escapeAt<form>(escaped, from + 2 * block);
                if (found.escape->size == 0) continue;
                measuring.size += found.escape->size - found.length;
                past = escaped + found.length;
            }
            measuring.skip = past > from + length ? static_cast<std::size_t>(past - (from + length)) : 0;
            return measuring;
        });
    return measured.size;
}

// Where a writer is: the end of what it wrote, how many bytes of the next
// block the last escape took, and whether a byte of 0x80 or above was seen.
// Handed on by value, so that it stays in registers while bytes are written
// through char pointers, which could change anything reached by reference.
struct Writing {
    char* at;
    std::size_t skip;
    bool nonASCII;
};

// Stores the `length` bytes at from at `at`, sixteen at a time and at least
// once, so that the short runs between escapes take no branch: the stores may
// run up to sixteen bytes past both, which the caller allows for.
QUERY2AQL_ALWAYS_INLINE inline void copyRun(char* at, const char* from, std::size_t length) {
    constexpr std::size_t step = 16;
    std::memcpy(at, from, step);
    for (std::size_t i = step; i < length; i += step) std::memcpy(at + i, from + i, step);
}

// Writes one block escaped. A block with nothing to escape is stored whole;
// otherwise each run of plain bytes is stored before the escape that ends it,
// and the run after the last escape to the block's end. Every store starts
// before the end of what is written, reads no further than the block after
// this one, and what it writes past the block's own bytes is overwritten by
// the next.
template <Form form>
QUERY2AQL_ALWAYS_INLINE inline Writing writeBlock(Writing writing, const char* from, std::size_t length) {
    // Only a line break stands for more than one byte, and may run into the
    // next block; in the other forms every byte flagged is escaped.
    constexpr bool lineBreaksEscaped = describe(form).lineBreaks;
    const simd::Block bytes(from);
    writing.nonASCII |= bytes.High().Any();
    const char* copied = from;  // the bytes before it are written
    std::uint64_t bits = escapedBits<form>(bytes) & bitsBefore(length);
    if constexpr (lineBreaksEscaped) {
        copied += writing.skip;
        bits &= bitsFrom(writing.skip);
    }
    if (bits == 0) {
        std::memcpy(writing.at, copied, block);
    } else {
        for (; bits != 0; bits &= bits - 1) {
            const char* const escaped = from + std::countr_zero(bits);
            const Escape& escape = escapeOf<form>(*escaped);
            copyRun(writing.at, copied, static_cast<std::size_t>(escaped - copied));
            writing.at += escaped - copied;
            // Most escapes are a backslash and a letter: taken apart, the
            // place of the next one need not wait for this one's size.
            if (escape.size == 2) {
                std::memcpy(writing.at, &escape, sizeof escape);
                writing.at += 2;
                copied = escaped + 1;
                continue;
            }
            const Found found = escapeAt<form>(escaped, from + 2 * block);
            std::memcpy(writing.at, found.escape, sizeof *found.escape);
            writing.at += found.escape->size;
            copied = escaped + (found.escape->size == 0 ? 0 : found.length);
        }
        copyRun(writing.at, copied, static_cast<std::size_t>(std::max(from + length, copied) - copied));
    }
    const char* const end = from + length;
    if (lineBreaksEscaped && copied > end) {
        writing.skip = static_cast<std::size_t>(copied - end);
    } else {
        writing.skip = 0;
        writing.at += end - copied;
    }
    return writing;
}

// The most bytes form writes for one byte of text.
template <Form form>
constexpr std::size_t largestEscape = [] {
    std::size_t largest = 1;
    for (const Escape& escape : table<form>) largest = std::max<std::size_t>(largest, escape.size);
    if (describe(form).lineBreaks) {
        for (const LineBreak& lineBreak : lineBreaks)
            largest = std::max(largest, (lineBreak.escape.size + lineBreak.bytes.size() - 1) / lineBreak.bytes.size());
    }
    return largest;
}();

// How a writer may store past the end of what it writes.
enum class Room {
    Exact,     // not at all: nothing past EscapedSize(text) bytes is touched
    Slack,     // up to a block, to be overwritten or dropped
};
constexpr std::size_t slack = block;

// Texts up to this long are written a byte at a time: for so few bytes,
// readying the last blocks costs more than the whole text.
constexpr std::size_t shortText = 16;

// Writes a short text escaped, a byte at a time. With Room::Slack an escape
// is stored whole, its table entry at most eight bytes long.
template <Form form, Room room>
Writing writeShort(char* at, std::string_view text) {
    const char* from = text.data();
    const char* const end = from + text.size();
    bool nonASCII = false;
    while (from != end) {
        const Found found = escapeAt<form>(from, end);
        const Escape& escape = *found.escape;
        nonASCII |= static_cast<unsigned char>(*from) >= 0x80;
        if (escape.size == 0) {
            *at++ = *from++;
            continue;
        }
        if constexpr (room == Room::Slack) {
            std::memcpy(at, &escape, sizeof escape);
        } else {
            std::memcpy(at, escape.text.data(), escape.size);
        }
        at += escape.size;
        from += found.length;
    }
    return {at, 0, nonASCII};
}

// Writes the last blocks of a text.
template <Form form>
QUERY2AQL_ALWAYS_INLINE inline Writing writeLast(const Blocks<form>& blocks, Writing writing) {
    for (std::size_t i = 0; i < blocks.rest; i += block)
        writing = writeBlock<form>(writing, blocks.last.data() + i, std::min(block, blocks.rest - i));
    return writing;
}

// The bytes written for the last blocks, if they are written into a buffer
// of their own.
template <Form form>
constexpr std::size_t lastWritten = Blocks<form>::lastRoom * largestEscape<form> + slack;

// Writes text escaped. A store of a whole block reaches past the end of what
// is written by less than a block; while whole blocks of text remain, the
// text left is at least a block and is written no shorter, so such stores
// stay within an exact room. The last blocks are written where the room
// allows it, or else into a buffer of their own and then copied.
template <Form form, Room room>
Writing writeEscaped(char* at, std::string_view text) {
    if (text.size() <= shortText) return writeShort<form, room>(at, text);
    const Blocks<form> blocks(text);
    Writing writing{at, 0, false};
    for (const char* from = blocks.start; from != blocks.end; from += block) writing = writeBlock<form>(writing, from, block);
    if constexpr (room == Room::Slack) {
        return writeLast(blocks, writing);
    } else {
        std::array<char, lastWritten<form>> last;
        const Writing lastWritten = writeLast(blocks, Writing{last.data(), writing.skip, false});
        const auto size = static_cast<std::size_t>(lastWritten.at - last.data());
        if (size != 0) std::memcpy(writing.at, last.data(), size);
        return {writing.at + size, 0, writing.nonASCII || lastWritten.nonASCII};
    }
}

// The whole blocks of a text are written this many bytes of text at a time,
// each part into room for its longest escaped form, so that the room taken
// beyond what is written is never many times the text, and the text is read
// once.
constexpr std::size_t boundedText = 64 << 10;

template <Form form>
bool appendEscaped(std::string& out, std::string_view text) {
    // The writer returns the size it wrote rather than the one it is handed:
    // libstdc++ 12 hands over the grown capacity, not the size asked for.
    if (text.size() <= shortText) {
        bool ascii = true;
        const std::size_t size = out.size();
        out.resize_and_overwrite(size + text.size() * largestEscape<form> + sizeof(Escape), [&](char* data, std::size_t) {
            const Writing written = writeShort<form, Room::Slack>(data + size, text);
            ascii = !written.nonASCII;
            return static_cast<std::size_t>(written.at - data);
        });
        return ascii;
    }
    const Blocks<form> blocks(text);
    Writing writing{nullptr, 0, false};
    const char* from = blocks.start;
    for (bool last = false; !last;) {
        const auto part = std::min(static_cast<std::size_t>(blocks.end - from), boundedText);
        last = from + part == blocks.end;
        const std::size_t size = out.size();
        const std::size_t room = (part + (last ? blocks.rest : 0)) * largestEscape<form> + slack;
        out.resize_and_overwrite(size + room, [&](char* data, std::size_t) {
            writing.at = data + size;
            for (const char* const stop = from + part; from != stop; from += block)
                writing = writeBlock<form>(writing, from, block);
            if (last) writing = writeLast(blocks, writing);
            return static_cast<std::size_t>(writing.at - data);
        });
    }
    return !writing.nonASCII;
}

// Calls f with form as a template argument.
template <class F>
decltype(auto) withForm(Form form, F&& f) {
    switch (form) {
        case Form::JSONString: return f.template operator()<Form::JSONString>();
        case Form::JSONPattern: return f.template operator()<Form::JSONPattern>();
        case Form::Controls: return f.template operator()<Form::Controls>();
        case Form::QuotedControls: return f.template operator()<Form::QuotedControls>();
        case Form::PathKey: return f.template operator()<Form::PathKey>();
        case Form::LineSafeJSONString: return f.template operator()<Form::LineSafeJSONString>();
        case Form::LineSafeControls: return f.template operator()<Form::LineSafeControls>();
        case Form::LineBreaks: break;
    }
    return f.template operator()<Form::LineBreaks>();
}

}  // namespace

std::size_t EscapedSize(std::string_view text, Form form) {
    return withForm(form, [&]<Form f>() { return escapedSize<f>(text); });
}

char* WriteEscaped(char* at, std::string_view text, Form form) {
    return withForm(form, [&]<Form f>() { return writeEscaped<f, Room::Exact>(at, text).at; });
}

bool AppendEscaped(std::string& out, std::string_view text, Form form) {
    return withForm(form, [&]<Form f>() { return appendEscaped<f>(out, text); });
}

std::size_t PlainPrefix(std::string_view text, Form form) {
    return withForm(form, [&]<Form f>() {
        return static_cast<std::size_t>(findEscaped<f>(text.data(), text.data() + text.size()) - text.data());
    });
}

std::size_t AppendEscape(std::string& out, std::string_view text, Form form) {
    return withForm(form, [&]<Form f>() -> std::size_t {
        const Found found = escapeAt<f>(text.data(), text.data() + text.size());
        if (found.escape->size == 0) {
            out.push_back(text.front());
            return 1;
        }
        out.append(found.escape->text.data(), found.escape->size);
        return found.length;
    });
}

}  // namespace query2aql::text
