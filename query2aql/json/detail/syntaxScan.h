// Finds where a document breaks the JSON grammar, by a plain scan of its
// bytes. The parser says only that a document is
// malformed and in which way; the scan, run only once it has said so, finds
// the place for the error, so a good document pays nothing for it.
//
//   if (auto found = FindSyntaxBreak(document, code))
//       place.Position = PositionAt(document, found->offset);  // line and column
//
// The scan keeps to the grammar the parser applies: blanks are space, tab,
// line feed and carriage return; a document is one value; objects and
// arrays nest at most maxDepth deep, the top level counting as one.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "query2aql/errors/error.h"

namespace query2aql::json::detail {

// Objects and arrays may nest this deep, the top-level value counting as one.
inline constexpr std::size_t maxDepth = 1024;

// Where a document breaks, and what should have stood there ("',' or '}'");
// expected is empty where no one thing would have done.
struct SyntaxBreak {
    std::size_t offset = 0;
    std::string_view expected;
};

// The place of the first fault in a document that the parser refused with
// code: the first byte at which the grammar breaks (a string's bytes
// included), or the first bytes that are no UTF-8, whichever comes first.
// The place is the same whatever code the parser gave, so that every one
// of its kernels gives the same place for the same document. None when the
// scan finds no fault.
[[nodiscard]] std::optional<SyntaxBreak> FindSyntaxBreak(std::string_view document, simdjson::error_code code);

// Rewrites, in place, every number of the document that its grammar allows
// but the parser refuses, being beyond what a 64-bit integer or a double
// holds (18446744073709551616, -9223372036854775809, 1e400): a whole number
// as 9223372036854775808, which the parser keeps as an integer above the
// signed range, and any other as 0e0, a number with an exponent, both
// followed by blanks to the number's length. The reader then skips such a
// number under a key that names no field, and refuses it in a field as it
// refuses any integer out of range or any fraction. Returns whether it
// rewrote any; numbers after the first break in the grammar are left alone.
bool ReplaceRefusedNumbers(char* document, std::size_t size);

// The 1-based line and column (in bytes) of offset in document.
[[nodiscard]] errors::TextPosition PositionAt(std::string_view document, std::size_t offset);

}  // namespace query2aql::json::detail
