// The compact form of a query: the same tokens in the same order, on one line.
//
//   std::string line;
//   cmd::AppendCompact("LET n0 = (\n\tFOR x IN airports \n", line);
//   // line == "LET n0 = ( FOR x IN airports"
//
// Outside quoted literals every run of white space (blanks, tabs, line feeds,
// carriage returns) that holds a tab, a line feed or a carriage return becomes
// one blank, and a run of blanks alone stays as written; runs at the very
// start and end of the text are dropped. A run never becomes empty between
// two tokens, so no two tokens are glued together, and nothing is added where
// there was no white space, so no token is split.
//
// Literals are copied with the same value: double-quoted and single-quoted
// strings and backticked names, each up to its closing quote, a backslash
// escaping the character after it. Their control characters (below U+0020,
// and U+007F) are written as escapes, \n, \r and \t, the others as \u00XX,
// and so are the Unicode line breaks U+0085, U+2028 and U+2029, as \u0085,
// \u2028 and \u2029, so that the compact form is one line for any program
// that splits lines; everything else in them is copied unchanged. An unterminated literal runs to the end of the text.
// The text is taken to hold no comments, as the converter writes none.
#pragma once

#include <string>
#include <string_view>

namespace cmd {

// Appends the compact form of text to out.
void AppendCompact(std::string_view text, std::string& out);

}  // namespace cmd
