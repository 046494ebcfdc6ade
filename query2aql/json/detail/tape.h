// The tree that simdjson's DOM parser builds, read from its own layout.
//
//   const json::detail::Tape tape(parser.doc);
//   json::detail::Tape::Entry root = tape.Root();
//   if (Tape::KindOf(root) == '{') ...
//
// The parser keeps a document as a tape: a flat array of 64-bit entries, one
// a value (two for a number, the second holding it), the value's kind in the
// top byte. An object's or array's entry holds, in its low 32 bits, the index
// of the entry after its closing entry, and above them its count of items
// (saturated at 2^24-1); an object's entries are its keys, each followed by
// its value. A string's entry holds the offset of its 32-bit length in the
// string buffer, its bytes following.
//
// simdjson's public elements each carry the document and reload the tape and
// the string buffer from it at every step; the reader's walk holds both and
// reads the entries itself. The layout is simdjson's own, not part of its
// interface, so this file is written against one version and checks it.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The layout is the same in simdjson 3.0 (Debian's) and 3.9 (the WebAssembly
// build's, from npm).
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3 &&
                  (simdjson::SIMDJSON_VERSION_MINOR == 0 || simdjson::SIMDJSON_VERSION_MINOR == 9),
              "tape.h reads the tape layout of simdjson 3.0 and 3.9; check it against this version before changing this");

namespace query2aql::json::detail {

class Tape {
public:
    // A value's entry on the tape.
    using Entry = const std::uint64_t*;

    explicit Tape(const simdjson::dom::document& document)
        : entries_(document.tape.get()), strings_(document.string_buf.get()) {}

    // The top-level value: the tape's first entry marks the root, the value follows.
    [[nodiscard]] Entry Root() const { return entries_ + 1; }

    // The value's kind as the tape marks it: '{', '[', '"', 'l' (a signed
    // integer), 'u' (an integer above the signed range), 'd' (any other
    // number), 't', 'f' or 'n'.
    [[nodiscard]] static char KindOf(Entry value) { return static_cast<char>(*value >> 56); }
    [[nodiscard]] static simdjson::dom::element_type TypeOf(Entry value) {
        return KindOf(value) == 'f' ? simdjson::dom::element_type::BOOL
                                    : static_cast<simdjson::dom::element_type>(KindOf(value));
    }

    // The closing entry of an object or array.
    [[nodiscard]] Entry Closing(Entry container) const {
        return entries_ + static_cast<std::uint32_t>(*container) - 1;
    }
    // The entry after a value of any kind and all that it holds.
    [[nodiscard]] Entry After(Entry value) const {
        switch (KindOf(value)) {
            case '{':
            case '[': return Closing(value) + 1;
            case 'l':
            case 'u':
            case 'd': return value + 2;
            default: return value + 1;
        }
    }
    // An object's or array's count of items, saturated at maxCount.
    [[nodiscard]] static std::size_t CountOf(Entry container) {
        return static_cast<std::size_t>((*container >> 32) & maxCount);
    }
    static constexpr std::size_t maxCount = 0xFF'FFFF;

    // A signed integer's value.
    [[nodiscard]] static std::int64_t IntegerOf(Entry value) {
        std::int64_t integer;
        std::memcpy(&integer, value + 1, sizeof integer);
        return integer;
    }

    // A string value or key as the parser keeps it: its 32-bit length, then
    // its bytes, then at least simdjson::SIMDJSON_PADDING readable bytes.
    [[nodiscard]] const std::uint8_t* Stored(Entry string) const {
        return strings_ + (*string & 0x00FF'FFFF'FFFF'FFFF);
    }
    // The bytes of a string value or key.
    [[nodiscard]] std::string_view StringOf(Entry string) const {
        const std::uint8_t* at = Stored(string);
        std::uint32_t length;
        std::memcpy(&length, at, sizeof length);
        return {reinterpret_cast<const char*>(at + sizeof length), length};
    }

private:
    const std::uint64_t* entries_;
    const std::uint8_t* strings_;
};

}  // namespace query2aql::json::detail
