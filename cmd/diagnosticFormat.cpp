/*
 * Turns a document's result, or a fault of the run, into gnu or json lines.
 * AppendPlacedDiagnostics first resolves the key paths against the document, then passes a
 * Diagnostic for each warning, and lastly one for the error, to AppendFormatted, which picks the
 * writer. Both writers take line and column from filePlace, so the two formats agree on the place.
 * A Diagnostic holds views, so the names, paths and messages behind it must live until its line is
 * appended. DiagnoseRun also handles the default format and writes to standard error itself, while
 * the others append to the caller's string.
 */
#include "cmd/diagnosticFormat.h"

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cmd/diagnostic.h"
#include "cmd/jsonString.h"
#include "cmd/stream.h"
#include "query2aql/json/keyPosition.h"
#include "query2aql/lint/lint.h"
#include "query2aql/text/escape.h"

namespace cmd {
namespace {

using query2aql::errors::TextPosition;

// Appends text with its control characters written as escapes, as the
// default format writes them.
void appendOneLine(std::string& out, std::string_view text) {
    query2aql::text::AppendEscaped(out, text, query2aql::text::Form::Controls);
}

void appendNumber(std::string& out, std::size_t number) {
    // format_int keeps the digits in its own buffer, so they are appended without a temporary
    // string.
    const fmt::format_int text(number);
    out.append(text.data(), text.size());
}

// The line and column in the FILE, as far as they are known.
struct FilePlace {
    std::size_t line = 0;    // 0: not known
    std::size_t column = 0;  // 0: not known
};

FilePlace filePlace(const Diagnostic& diagnostic) {
    FilePlace place;
    if (diagnostic.inputLine > 0) place.line = static_cast<std::size_t>(diagnostic.inputLine);
    if (!diagnostic.position) return place;
    // A document of --lines is one line: its column is the column in the input line.
    if (place.line == 0) place.line = diagnostic.position->Line;
    place.column = diagnostic.position->Column;
    return place;
}

void appendGnu(std::string& out, const Diagnostic& diagnostic) {
    const FilePlace place = filePlace(diagnostic);
    if (!diagnostic.file) {
        out.append("query2aql");
    } else {
        appendOneLine(out, *diagnostic.file);
        if (place.line != 0) {
            out.push_back(':');
            appendNumber(out, place.line);
            // The column is nested under the line because a lone number after the file name would
            // read as a line.
            if (place.column != 0) {
                out.push_back(':');
                appendNumber(out, place.column);
            }
        }
    }
    out.append(diagnostic.error ? ": error: " : ": warning: ");
    appendOneLine(out, diagnostic.message);
    out.push_back('\n');
}

// Relies on 0 never being a real line or column; it is FilePlace's mark for not known.
void appendJSONNumber(std::string& out, std::size_t number) {
    if (number == 0)
        out.append("null");
    else
        appendNumber(out, number);
}

// Only for values that may be absent: kind and message go straight to AppendJSONString, so an
// empty one stays a string there and does not become null.
void appendJSONText(std::string& out, std::string_view text) {
    if (text.empty())
        out.append("null");
    else
        AppendJSONString(text, out);
}

void appendJSON(std::string& out, const Diagnostic& diagnostic) {
    const FilePlace place = filePlace(diagnostic);
    out.append(R"({"file":)");
    if (diagnostic.file)
        AppendJSONString(*diagnostic.file, out);
    else
        out.append("null");
    out.append(R"(,"line":)");
    appendJSONNumber(out, place.line);
    out.append(R"(,"column":)");
    appendJSONNumber(out, place.column);
    // When this key is present it holds the same number as "line", since filePlace prefers
    // inputLine.
    if (diagnostic.inputLine > 0) {
        out.append(R"(,"input_line":)");
        appendNumber(out, static_cast<std::size_t>(diagnostic.inputLine));
    }
    out.append(R"(,"kind":)");
    AppendJSONString(diagnostic.kind, out);
    out.append(R"(,"path":)");
    appendJSONText(out, diagnostic.path);
    out.append(diagnostic.error ? R"(,"severity":"error")" : R"(,"severity":"warning")");
    out.append(R"(,"message":)");
    AppendJSONString(diagnostic.message, out);
    out.append("}\n");
}

}  // namespace

// Every format but Json is written as gnu, so a caller must deal with Default before it comes
// here, as DiagnoseRun does.
void AppendFormatted(std::string& out, DiagnosticFormat format, const Diagnostic& diagnostic) {
    if (format == DiagnosticFormat::Json)
        appendJSON(out, diagnostic);
    else
        appendGnu(out, diagnostic);
}

void AppendPlacedDiagnostics(std::string& err, const Options& options, std::string_view name, long long lineNumber,
                             const Result& result, std::string_view document) {
    // Every key path of the document's diagnostics is placed in one pass: the
    // warnings' in their order, then the error's unless it has its place.
    const query2aql::errors::Place* errorPlace = result.error ? &result.error->Place() : nullptr;
    std::vector<std::string_view> paths;
    paths.reserve(result.warnings.size() + 1);
    for (const Warning& warning : result.warnings) paths.push_back(warning.path);
    // The warnings' paths come first so that positions[i] below belongs to warnings[i].
    if (errorPlace && !errorPlace->Position) paths.push_back(errorPlace->Path);
    const std::vector<std::optional<TextPosition>> positions = query2aql::json::KeyPositions(document, paths);

    // Under --strict every warning fails the document, as an error.
    for (std::size_t i = 0; i < result.warnings.size(); ++i) {
        const Warning& warning = result.warnings[i];
        AppendFormatted(err, options.diagnostics,
                        {.file = name,
                         .inputLine = lineNumber,
                         .position = positions[i],
                         .kind = query2aql::lint::Name(warning.kind),
                         .path = warning.path,
                         .error = options.strict,
                         .message = warning.text});
    }
    if (!errorPlace) return;
    const std::string message = ErrorMessage(*result.error);
    // back() is reached only when the error had no position, and then its path was pushed last, so
    // the list is not empty: with two warnings it is positions[2].
    AppendFormatted(err, options.diagnostics,
                    {.file = name,
                     .inputLine = lineNumber,
                     .position = errorPlace->Position ? errorPlace->Position : positions.back(),
                     .kind = query2aql::errors::Name(result.error->Kind()),
                     .path = errorPlace->Path,
                     .error = true,
                     .message = message});
}

void DiagnoseRun(DiagnosticFormat format, std::string_view kind, std::optional<std::string_view> file,
                 std::initializer_list<std::string_view> parts) {
    std::string message;
    for (std::string_view part : parts) {
        // No separator is written while the message is still empty, so the parts "" and "x" give
        // "x", not ": x".
        if (!message.empty()) message.append(": ");
        message.append(part);
    }
    std::string line;
    if (format == DiagnosticFormat::Default) {
        // The joined message goes in as one part: AppendDiagnostic uses the same ": " between
        // parts, so the line reads as if they were passed singly. The kind is not shown here.
        file ? AppendDiagnostic(line, {*file, message}) : AppendDiagnostic(line, {message});
    } else {
        // The fields left out keep their defaults: severity is error, and line, column and path
        // are null in json.
        AppendFormatted(line, format, {.file = file, .kind = kind, .message = message});
    }
    (void)WriteAll(STDERR_FILENO, line);
}

}  // namespace cmd
