// Writing a text as a JSON string.
//
//   std::string out;
//   cmd::AppendJSONString("say \"hi\"\n", out);  // out == R"("say \"hi\"\n")"
//
// The double quote, the backslash and every control character below U+0020
// are escaped: \" \\ \b \f \n \r \t, the rest as \u00XX; so are the Unicode
// line breaks U+0085, U+2028 and U+2029, as \u0085, \u2028 and \u2029, since
// programs that split lines by Unicode's rules would end a line there.
// Everything else is copied as it is. A byte that does
// not begin a valid UTF-8 sequence becomes \ufffd, the replacement character,
// so the result is always valid JSON; the converter only ever hands out valid
// UTF-8, since the reader refuses anything else, but error messages may quote
// raw input.
#pragma once

#include <string>
#include <string_view>

namespace cmd {

// Appends text to out as a JSON string, quotes included.
void AppendJSONString(std::string_view text, std::string& out);

}  // namespace cmd
