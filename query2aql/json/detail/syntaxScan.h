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
// arrays nest at most kMaxDepth deep, the top level counting as one.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "query2aql/errors/error.h"

namespace query2aql::json::detail {

// Objects and arrays may nest this deep, the top-level value counting as one.
inline constexpr std::size_t kMaxDepth = 1024;

// Where a document breaks, and what should have stood there ("',' or '}'");
// expected is empty where no one thing would have done.
struct SyntaxBreak {
    std::size_t offset = 0;
    std::string_view expected;
};

// The place of the fault that made the parser refuse document with code: for
// a fault in the UTF-8 or in a string's bytes, which the parser finds before
// it reads the structure, the first such fault anywhere; for any other, the
// first byte at which the grammar breaks. None when the scan finds no fault
// of that kind.
[[nodiscard]] std::optional<SyntaxBreak> FindSyntaxBreak(std::string_view document, simdjson::error_code code);

// The 1-based line and column (in bytes) of offset in document.
[[nodiscard]] errors::TextPosition PositionAt(std::string_view document, std::size_t offset);

}  // namespace query2aql::json::detail
