// How a JSON string writes one byte, for bind mode's values: the escape of
// text::Form::JSONString.
//
//   char room[6];
//   char* end = json::detail::writeEscape('\n', room);  // room holds \n, end == room + 2
#pragma once

#include <string_view>

#include "query2aql/text/escape.h"

namespace query2aql::json::detail {

// Writes the escape of c, a byte that needs one, at `at`; returns the end of
// what it wrote.
inline char* writeEscape(char c, char* at) { return text::WriteEscaped(at, std::string_view(&c, 1), text::Form::JSONString); }

}  // namespace query2aql::json::detail
