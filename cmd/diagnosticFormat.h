// Diagnostics in the formats that show places, for editors and tools that
// read standard error: --diagnostics=gnu and --diagnostics=json.
//
//   std::string err;
//   cmd::AppendFormatted(err, cmd::DiagnosticFormat::Gnu,
//                        {.file = "q.json", .position = {{.Line = 3, .Column = 14}}, .message = "expected a key"});
//   // err == "q.json:3:14: error: expected a key\n"
//   cmd::AppendFormatted(err, cmd::DiagnosticFormat::Json, {.file = "q.jsonl", .inputLine = 2, .kind = "too_large", ...});
//   // err += {"file":"q.jsonl","line":2,"column":null,"input_line":2,"kind":"too_large",...}\n
//
// A diagnostic's place is in its FILE: for a single document the line and
// column in the document; in --lines mode the input line, and the column
// within it, since each document is one line. A place is looked up only
// once a diagnostic is written in one of these formats: the key paths of a
// document's diagnostics are turned into the lines and columns of their
// keys by one scan of the document for all of them (json::KeyPositions),
// which the default format never runs.
//
// gnu: "FILE:LINE:COLUMN: error: MESSAGE" (or "warning:"), with as much of
// the place as is known, "FILE:LINE: error: ..." or "FILE: error: ...";
// "query2aql: error: ..." for a diagnostic about the run itself. Control
// characters are written as escapes, so that a diagnostic is one line.
//
// json: one object a line, its keys in this order: "file" (null for the
// run itself), "line", "column" (null when not known), "input_line" (only
// for a document of --lines: its input line), "kind" (errors::Name, lint::Name, or the run's own:
// "input", "output", "interrupted", "out_of_memory", "threads"), "path"
// (the key path, null when none), "severity" ("error" or "warning") and
// "message". Every string is a valid JSON string (cmd/jsonString.h).
//
// The message is the one the default format writes after the place.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/document.h"
#include "cmd/options.h"
#include "query2aql/errors/error.h"

namespace cmd {

// One diagnostic, its place as far as it is known.
struct Diagnostic {
    std::optional<std::string_view> file{};  // the input's name; none: about the run itself
    long long inputLine = 0;    // --lines: the input line it is about; 0: none
    std::optional<query2aql::errors::TextPosition> position{};  // in the document
    std::string_view kind{};
    std::string_view path{};    // empty: none
    bool error = true;          // else a warning
    std::string_view message{};
};

// Appends one diagnostic line in format, which is Gnu or Json.
void AppendFormatted(std::string& out, DiagnosticFormat format, const Diagnostic& diagnostic);

// Appends the diagnostics of one document's result, as AppendDiagnostics
// does, in format (Gnu or Json), each key path placed in document.
void AppendPlacedDiagnostics(std::string& err, const Options& options, std::string_view name, long long lineNumber,
                             const Result& result, std::string_view document);

// Writes a diagnostic about an input or the run itself (a FILE that does not
// open, a signal, a failed write) to standard error. The default format
// writes "query2aql: FILE: PART: PART" (without FILE when none); the others
// the parts joined by ": " as the message, of that kind.
void DiagnoseRun(DiagnosticFormat format, std::string_view kind, std::optional<std::string_view> file,
                 std::initializer_list<std::string_view> parts);

}  // namespace cmd
