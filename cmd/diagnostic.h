// The command's diagnostic lines: "query2aql: " and the parts of the line
// joined by ": ", with a line feed.
//
//   std::string err;
//   cmd::AppendDiagnostic(err, {"a\nb.json", "No such file or directory"});
//   // err == "query2aql: a\\nb.json: No such file or directory\n"
//
// A diagnostic is one line whatever its parts hold: a control character in
// a part (a file name with a line feed, a key quoted from the document) is
// written as an escape (query2aql::text::Form::Controls).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace cmd {

// Appends one diagnostic line to out.
void AppendDiagnostic(std::string& out, std::initializer_list<std::string_view> parts);

// Writes one diagnostic line to standard error; a failure there has nowhere
// to be reported.
void Diagnose(std::initializer_list<std::string_view> parts);

// How diagnostics name standard input.
inline constexpr std::string_view StandardInputName = "<stdin>";

// The message of a document, or a line, that memory could not hold.
inline constexpr std::string_view OutOfMemory = "out of memory";

}  // namespace cmd
