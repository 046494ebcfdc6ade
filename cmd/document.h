// Converting one document as the command does: read, lint, convert (with
// --bind, into the query with bind parameters and their values; with --dot,
// into the graph of its pattern) and compact, with a reader and converter
// kept for the next document. Both
// modes and every thread of --jobs use it, so that they agree to the byte.
//
//   cmd::DocumentConverter converter(options);
//   cmd::Result result;
//   if (converter.Read(line, /*padded=*/true, result)) converter.Convert(result);
//   if (result.Failed(options)) ... result.error, result.warnings ...
//
// The library's converter object (query2aql/converter.h) does the reading,
// the lint and the conversion, and keeps its storage for the next document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/options.h"
#include "query2aql/converter.h"
#include "query2aql/errors/error.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/lint/lint.h"

namespace cmd {

// The largest document the reader takes, in bytes.
[[nodiscard]] std::size_t LargestDocument() noexcept;

// How many readable bytes Read needs after a padded document.
inline constexpr std::size_t DocumentPadding = query2aql::json::Reader::Padding;

// A warning of the lint step, as the command writes it: views of the
// converter's storage, valid until its next Read.
struct Warning {
    query2aql::lint::Kind kind;
    std::string_view path;  // the key path it is about; empty: the whole document
    std::string_view text;  // "path: message", the one line the default format writes
};

// What one document gave.
struct Result {
    std::string query;                                // the text, compacted with --compact, or the graph; empty on error
    std::string bindVars;                             // with --bind, the JSON object of the query's bind variables
    std::optional<query2aql::errors::Error> error;    // why it did not read or convert
    std::vector<Warning> warnings;                    // the lint's, in its order; none with --quiet;
                                                      // valid until the converter's next Read

    // Whether the document failed: an error, or warnings under --strict.
    [[nodiscard]] bool Failed(const Options& options) const {
        return error.has_value() || (options.strict && !warnings.empty());
    }
};

class DocumentConverter {
public:
    explicit DocumentConverter(const Options& options);

    // Reads a document into the record, result starting afresh; false, with
    // result.error, when it does not read, and the record stays as it was.
    // A padded document has DocumentPadding readable bytes after it, and is
    // read where it lies. A Read that succeeds is followed by Convert.
    bool Read(std::string_view document, bool padded, Result& result);

    // Lints and converts the record of the last Read, and lets the record
    // go; with --dot, result.query is the graph of its pattern.
    void Convert(Result& result);

    // Lets go of the reader's parser and buffer, which keep the size of the
    // largest document read.
    void ReleaseReader();

private:
    void writeDot(Result& result);
    void releaseRecord();

    const Options& options_;
    query2aql::Converter converter_;
};

// The command's message for an error: the library's message, after what the
// text should have held for a syntax error whose reader could tell
// ("expected ',' or '}': The JSON document has an improper structure..."),
// and for an
// index that points nowhere where it is, what it is and what it was checked
// against ("non-existing entity referenced in return: return.entities[1] is
// 3, and there are 2 entities"). A syntax error's place is not in it: each
// mode writes that its own way.
[[nodiscard]] std::string ErrorMessage(const query2aql::errors::Error& error);

// Appends the diagnostic lines of a result to err: each warning ("NAME: line
// N: warning: TEXT"; under --strict an error, without "warning"), then the
// error ("NAME: line N: MESSAGE"). lineNumber is the input line in --lines
// mode, where a syntax error's column is that of its line, and 0 for a
// single document, where a syntax error names its line and column. The
// formats that show places (options.diagnostics) find them in document, the
// text that was read; the default format never reads it.
void AppendDiagnostics(std::string& err, const Options& options, std::string_view name, long long lineNumber,
                       const Result& result, std::string_view document);

}  // namespace cmd
