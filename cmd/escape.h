// Control characters written as escapes, where a text must stay on one line.
//
//   std::string out;
//   cmd::AppendControlEscape('\n', out);    // out == "\\n"
//   cmd::AppendControlEscape('\x1b', out);  // out += "\\u001b"
//
// The forms are those that JSON and AQL strings read alike: \n, \r, \t, and
// \u00XX for the other characters below U+0020 and U+007F.
#pragma once

#include <string>

namespace cmd {

// Whether c is a control character: below U+0020, or U+007F.
[[nodiscard]] constexpr bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }

// Appends the escape of the control character c; without its backslash when
// one is already written before it.
void AppendControlEscape(char c, std::string& out, bool backslashWritten = false);

}  // namespace cmd
