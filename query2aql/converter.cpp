#include "query2aql/converter.h"

#include <utility>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/json/detail/recordWalk.h"

namespace query2aql {
namespace {

// The most room the warnings' storage keeps between documents: a document
// whose warnings quote long texts does not leave a converter holding them.
constexpr std::size_t keptWarningRoom = std::size_t{1} << 20;

// The record of a document this large is let go before the next is read
// rather than emptied, so that its lists' room does not stay with the
// converter; below it, the room is used again.
constexpr std::size_t keptRecordBelow = std::size_t{1} << 20;

}  // namespace

Converter::Converter() : Converter(Options{}) {}

Converter::Converter(const Options& options, json::RecordBudget budget) : options_(options), budget_(budget) {}

std::expected<void, errors::Error> Converter::Read(std::string_view document, bool padded) {
    // The text is made anew by each conversion, at its size.
    query_ = {};
    bindVars_ = {};
    report_.Clear(report_.Capacity() > keptWarningRoom);
    // The reader fills a record that holds nothing in place; one left by the
    // last document would be read into a second record and moved over.
    if (lastDocumentSize_ >= keptRecordBelow)
        record_ = {};
    else
        json::detail::Empty(record_);
    lastDocumentSize_ = document.size();
    // Only as many unknown keys are kept as the lint reports; the rest are counted.
    const json::ReadOptions read{.UnknownKeys = options_.Lint ? &unknownKeys_ : nullptr,
                                 .MaxUnknownKeys = lint::MaxWarnings,
                                 .UnknownKeysLeftOut = &unknownKeysLeftOut_,
                                 .Budget = budget_};
    if (!options_.Lint) unknownKeysLeftOut_ = 0;
    return padded ? reader_.ReadPadded(document, record_, read) : reader_.Read(document, record_, read);
}

const lint::Report& Converter::Check() {
    if (options_.Lint) lint::Check(record_, unknownKeys_, unknownKeysLeftOut_, report_);
    return report_;
}

std::expected<void, errors::Error> Converter::ConvertRecord() {
    // The converter tells of relations left out; the lint has said so already.
    const aql::Service service = aql::NewService();
    if (options_.Bind) {
        std::expected<aql::BoundQuery, errors::Error> bound =
            options_.Compact ? service.ConvertQueryBindCompact(record_) : service.ConvertQueryBind(record_);
        if (!bound) return std::unexpected(std::move(bound.error()));
        query_ = std::move(bound->Query);
        bindVars_ = std::move(bound->BindVars);
        return {};
    }
    std::expected<std::string, errors::Error> text =
        options_.Compact ? service.ConvertQueryCompact(record_) : service.ConvertQuery(record_);
    if (!text) return std::unexpected(std::move(text.error()));
    query_ = std::move(*text);
    return {};
}

std::expected<void, errors::Error> Converter::convert(std::string_view document, bool padded) {
    if (auto read = Read(document, padded); !read) return std::unexpected(PlaceError(std::move(read.error()), document));
    Check();
    if (auto converted = ConvertRecord(); !converted)
        return std::unexpected(PlaceError(std::move(converted.error()), document));
    return {};
}

std::expected<void, errors::Error> Converter::Convert(std::string_view document) { return convert(document, false); }

std::expected<void, errors::Error> Converter::ConvertPadded(std::string_view document) {
    return convert(document, true);
}

Conversion Converter::Take() {
    Conversion conversion;
    conversion.Warnings = report_.Warnings();
    conversion.Query = TakeQuery();
    conversion.BindVars = TakeBindVars();
    return conversion;
}

std::string Converter::TakeQuery() noexcept { return std::exchange(query_, {}); }

std::string Converter::TakeBindVars() noexcept { return std::exchange(bindVars_, {}); }

// A reader moved from holds nothing, and makes its parser anew when next used.
void Converter::ReleaseReader() { [[maybe_unused]] const json::Reader released = std::move(reader_); }

}  // namespace query2aql
