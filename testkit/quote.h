// Quoting of values in the runner's messages: text between double quotes,
// with a backslash before every quote and backslash, the usual short escapes
// for control characters, and \xNN for other control bytes and for bytes
// that are not UTF-8.
//
//   testkit::detail::Quote("a\tb\"");  // "\"a\\tb\\\"\""
//
// Internal header of the runner.
#pragma once

#include <string>
#include <string_view>

namespace testkit::detail {

[[nodiscard]] std::string Quote(std::string_view text);

}  // namespace testkit::detail
