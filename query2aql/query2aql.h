// query2aql: turns a JSON graph-query document into the text of an AQL query.
//
//   #include <query2aql/query2aql.h>
//
//   std::expected<query2aql::Conversion, query2aql::errors::Error> result =
//       query2aql::Convert(R"({"return": {"entities": [0]}, "entities": [{"type": "airports"}]})");
//   if (!result) {
//       std::fprintf(stderr, "%s\n", result.error().Message().c_str());
//   } else {
//       std::puts(result->Query.c_str());  // "LET n0 = (\n\tFOR x IN airports \n..."
//   }
//
//   // The same with bind parameters, as the database's cursor request takes them:
//   result = query2aql::Convert(document, {.Bind = true});
//   // result->Query: "LET n0 = (\n\tFOR x IN @@collection0 \n..."
//   // result->BindVars: {"@collection0":"airports"}
//
// Convert reads the document (query2aql/json/unmarshal.h) and converts the
// record it gives (query2aql/aql/queryConverter.h); callers that keep the
// record, or convert one record several ways, use those two steps instead.
//
// Convert writes nothing to standard output or standard error: the warnings
// of the lint step (query2aql/lint/lint.h) on the document come back in
// Conversion::Warnings, a relation left out of the query among them.
//
// An error that names a key path has its place in the document as well:
// Place().Position is the line, column and offset of the key (or of the
// array's element) the path names, found once the conversion has failed,
// so that a conversion that succeeds costs nothing for it. So has each
// warning, in its Position: the document is read once more for all of
// them, and only when there are any (Options::Places turns it off).
//
// Callers that convert many documents keep a query2aql::Converter
// (query2aql/converter.h), which gives the same results without making
// them afresh for each document.
//
// Threads: Convert may be called from any number of threads at once; each
// thread converts with a Converter of its own, kept for its next call.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/errors/error.h"
#include "query2aql/lint/lint.h"
#include "query2aql/version.h"

namespace query2aql {

// How Convert reads and converts. Every field's default gives the plain
// conversion.
struct Options {
    // Bind parameters in place of every constraint value and collection name,
    // their values in Conversion::BindVars (aql::Service::ConvertQueryBind).
    bool Bind = false;
    // The same tokens on one line: white space between them that holds a
    // line break or a tab becomes one blank, and control characters and
    // Unicode line breaks inside quoted texts and names become escapes
    // (aql::Service::ConvertQueryCompact).
    bool Compact = false;
    // The lint step's warnings in Conversion::Warnings; false skips the step
    // (and the reader's list of unknown keys), leaving Warnings empty.
    bool Lint = true;
    // Each warning's Position, found in one more pass over a document that
    // has warnings; false leaves them empty, for callers that show no places
    // and convert many documents with warnings.
    bool Places = true;
};

// A converted document.
struct Conversion {
    std::string Query;                  // the AQL text, without a final line feed
    std::string BindVars;               // with Options::Bind, the JSON object of the bind variables; else empty
    std::vector<lint::Warning> Warnings;  // the lint's warnings, in its order; Text() gives each as one line
};

// Reads document and converts it, or says why it cannot: a reader's error
// (syntax, a wrong value, with its place) or a converter's (a reference check).
[[nodiscard]] std::expected<Conversion, errors::Error> Convert(std::string_view document);
[[nodiscard]] std::expected<Conversion, errors::Error> Convert(std::string_view document, const Options& options);

// The error with Place().Position set to the key (or array element) that its
// Place().Path names in document, as Convert gives its errors; unchanged
// when it has a position already, no path, or a path the document does not
// hold. For callers that read and convert in steps of their own.
[[nodiscard]] errors::Error PlaceError(errors::Error error, std::string_view document);

// Sets the Position of each warning that has a path and no position yet to
// the key (or array element) its path names in document, as Convert gives
// its warnings, in one pass over document for all of them; a warning whose
// path the document does not hold keeps none. For callers that run the
// lint step themselves (lint::Check).
void PlaceWarnings(std::span<lint::Warning> warnings, std::string_view document);

}  // namespace query2aql
