// A converter for callers that convert many documents: it keeps its reader,
// its record's lists and the warnings' storage from one document to the
// next, so that a steady stream of documents allocates little beyond the
// items of each record and the text. What it keeps is bounded: the reader
// lets go of buffers beyond its own bound, a large document's record goes
// before the next is read, and warnings' storage beyond a megabyte too.
//
//   #include <query2aql/converter.h>
//
//   query2aql::Converter converter({.Bind = false, .Lint = true});
//   for (std::string_view document : documents) {
//       if (auto converted = converter.Convert(document); !converted) {
//           std::fprintf(stderr, "%s\n", converted.error().Message().c_str());
//           continue;
//       }
//       std::fwrite(converter.Query().data(), 1, converter.Query().size(), stdout);
//       for (const query2aql::lint::WarningView warning : converter.Warnings())
//           std::fprintf(stderr, "%.*s\n", int(warning.Text.size()), warning.Text.data());
//   }
//
// Convert gives what the one-call query2aql::Convert gives, to the byte:
// the same text, bind variables, warnings and errors, an error placed in the
// document as Convert places it. The results are views of the converter's
// storage, valid until its next call; Take moves them out as a Conversion.
// The warnings come without their place, which costs a pass over the
// document: PlaceWarnings(conversion.Warnings, document) adds it, as the
// one-call Convert does.
//
// With Options::Lint false, the reader collects no unknown keys and the lint
// step is skipped: Warnings() stays empty.
//
// Callers that do something else with the record than convert it (draw its
// pattern, say) or that place errors their own way take the steps apart:
// Read, then Check and ConvertRecord, Record() in between.
//
// Threads: a Converter is thread-compatible: one a thread, or one at a time.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/lint/lint.h"
#include "query2aql/query2aql.h"

namespace query2aql {

class Converter {
public:
    Converter();
    // budget bounds the heap of the record each read makes
    // (json::ReadOptions::Budget).
    explicit Converter(const Options& options, json::RecordBudget budget = {});

    // The documents from now on are converted with options; the storage stays.
    void SetOptions(const Options& options) noexcept { options_ = options; }

    // Reads document, lints its record and converts it; the results are
    // Query(), BindVars() and Warnings(), or the error, placed in document.
    [[nodiscard]] std::expected<void, errors::Error> Convert(std::string_view document);
    // The same, for a document with json::Reader::Padding readable bytes
    // after it, which is read where it lies.
    [[nodiscard]] std::expected<void, errors::Error> ConvertPadded(std::string_view document);

    // The text of the last conversion, without a final line feed; empty
    // after a failure.
    [[nodiscard]] std::string_view Query() const noexcept { return query_; }
    // With Options::Bind, the JSON object of its bind variables; else empty.
    [[nodiscard]] std::string_view BindVars() const noexcept { return bindVars_; }
    // The lint's warnings on the last record read, in its order.
    [[nodiscard]] const lint::Report& Warnings() const noexcept { return report_; }

    // The last conversion as values of their own; Query() and BindVars()
    // are left empty.
    [[nodiscard]] Conversion Take();
    // The text alone, or the bind variables alone, moved out.
    [[nodiscard]] std::string TakeQuery() noexcept;
    [[nodiscard]] std::string TakeBindVars() noexcept;

    // The steps of Convert. Read reads document into the record, which
    // starts afresh, and collects its unknown keys when the lint is on; on
    // failure the record is empty. An error names its key path, without a
    // position unless the reader found one (PlaceError adds it).
    [[nodiscard]] std::expected<void, errors::Error> Read(std::string_view document, bool padded = false);
    // Lints the record read (a no-op with Options::Lint false); before
    // ConvertRecord, which may write the record's limit.
    const lint::Report& Check();
    // Converts the record read into Query() and BindVars().
    [[nodiscard]] std::expected<void, errors::Error> ConvertRecord();
    // The record of the last Read.
    [[nodiscard]] entity::IncomingQueryJSON& Record() noexcept { return record_; }

    // Lets go of the reader's parser and buffer, which keep the size of the
    // largest document read; the record and the results stay.
    void ReleaseReader();

private:
    std::expected<void, errors::Error> convert(std::string_view document, bool padded);

    Options options_;
    json::RecordBudget budget_;
    json::Reader reader_;
    entity::IncomingQueryJSON record_;
    std::vector<std::string> unknownKeys_;
    std::size_t unknownKeysLeftOut_ = 0;
    std::size_t lastDocumentSize_ = 0;
    lint::Report report_;
    std::string query_;
    std::string bindVars_;
};

}  // namespace query2aql
