// Escaping text: which bytes a string of JSON, a message or a query literal
// cannot hold as they are, and what is written in their place.
//
//   std::string out;
//   text::AppendEscaped(out, "say \"hi\"\n", text::Form::JSONString);  // out == R"(say \"hi\"\n)"
//   text::AppendEscaped(out, "a\x1b", text::Form::Controls);             // out += R"(a\u001b)"
//
// Every form writes a control character as an escape that JSON and AQL
// strings read alike: a backslash and a letter (\n, \r, \t, and in JSON
// strings also \b and \f) or \u00XX with lower-case hex digits. The forms
// differ in which bytes they escape besides: the double quote and the
// backslash, U+007F, and the Unicode line breaks. Other bytes of 0x80 and
// above are copied as they are: no form checks or repairs UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace query2aql::text {

// The ways a text is escaped, each named for where it is written.
enum class Form : unsigned char {
    // The body of a JSON string: \" \\ \b \f \n \r \t, the other control
    // characters below U+0020 as \u00XX; U+007F as it is.
    JSONString,
    // A LIKE pattern as the body of a JSON string: as JSONString, but each
    // backslash is written twice, \\\\, as the pattern holds it.
    JSONPattern,
    // A text that must stay on one line: the control characters below
    // U+0020 and U+007F as \n, \r, \t or \u00XX; everything else as it is.
    Controls,
    // A text between double quotes in a message: as Controls, and \" \\.
    QuotedControls,
    // A key between double quotes in a path: \" \\, and every control
    // character, U+007F included, as \u00XX.
    PathKey,
    // As JSONString and as Controls, and the Unicode line breaks U+0085,
    // U+2028 and U+2029 as \u0085, \u2028 and \u2029: for a text on a line
    // that programs may split by Unicode's rules, which end lines there too.
    LineSafeJSONString,
    LineSafeControls,
    // The Unicode line breaks alone, for JSON text already escaped otherwise,
    // in which they can stand only inside strings.
    LineBreaks,
};

// The number of bytes AppendEscaped adds for text.
[[nodiscard]] std::size_t EscapedSize(std::string_view text, Form form);

// Writes text escaped at `at`, which has room for EscapedSize(text, form)
// bytes, and returns the end of what it wrote.
char* WriteEscaped(char* at, std::string_view text, Form form);

// Appends text escaped to out. Returns whether text is ASCII, found on the
// way: a caller that must check UTF-8 need check only the other texts.
bool AppendEscaped(std::string& out, std::string_view text, Form form);

// The number of bytes at the start of text that form writes as they are.
[[nodiscard]] std::size_t PlainPrefix(std::string_view text, Form form);

// Appends the escape of what starts text, which must not be empty, and
// returns how many bytes of text it stands for: a byte that is written as
// it is, is appended as it is.
std::size_t AppendEscape(std::string& out, std::string_view text, Form form);

}  // namespace query2aql::text
