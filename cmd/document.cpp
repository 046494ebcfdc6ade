#include "cmd/document.h"

#include <utility>

// Messages and places are formatted from formats parsed when compiled, not
// at each call: --lines on the case documents takes 2.8% fewer instructions
// (the command in scripts/bench).
#include <fmt/compile.h>
#include <fmt/format.h>
#include <simdjson.h>

#include "cmd/bindRequest.h"
#include "cmd/diagnostic.h"
#include "cmd/diagnosticFormat.h"
#include "cmd/dot.h"
#include "query2aql/lint/lint.h"
#include "query2aql/pattern/pattern.h"

using namespace query2aql;

namespace cmd {

std::size_t LargestDocument() noexcept { return json::MaxDocumentSize; }

DocumentConverter::DocumentConverter(const Options& options)
    : options_(options),
      reader_(std::in_place),
      // The lint step tells of relations left out, in the command's own form.
      service_(aql::NewService([](std::string_view) {})) {}

bool DocumentConverter::Read(std::string_view document, bool padded, Result& result) {
    result.query.clear();
    result.bindVars.clear();
    result.error.reset();
    result.warnings.clear();
    unknownKeys_.clear();
    if (!reader_) reader_.emplace();
    // Only as many unknown keys are kept as the lint reports; the rest are counted.
    const json::ReadOptions read{.UnknownKeys = options_.quiet && !options_.strict ? nullptr : &unknownKeys_,
                                 .MaxUnknownKeys = lint::MaxWarnings,
                                 .UnknownKeysLeftOut = &unknownKeysLeftOut_,
                                 .Budget = {.PerDocumentByte = options_.budget}};
    std::expected<void, errors::Error> status =
        padded ? reader_->ReadPadded(document, query_, read) : reader_->Read(document, query_, read);
    if (!status) {
        result.error = std::move(status.error());
        return false;
    }
    return true;
}

void DocumentConverter::Convert(Result& result) {
    // The lint reads the record before the conversion, which may write its limit.
    if (!options_.quiet || options_.strict) {
        for (lint::Warning& warning : lint::Check(query_, unknownKeys_, unknownKeysLeftOut_)) {
            std::string text = warning.Text();
            result.warnings.push_back({warning.Kind, std::move(warning.Path), std::move(text)});
        }
    }
    if (options_.dot) {
        writeDot(result);
        return;
    }
    std::expected<aql::BoundQuery, errors::Error> converted;
    if (options_.bind) {
        converted = options_.compact ? service_.ConvertQueryBindCompact(query_) : service_.ConvertQueryBind(query_);
    } else if (std::expected<std::string, errors::Error> text =
                   options_.compact ? service_.ConvertQueryCompact(query_) : service_.ConvertQuery(query_)) {
        converted->Query = std::move(*text);
    } else {
        // The one refusal that --bind would convert says so.
        converted = std::unexpected(WithBindHint(std::move(text.error()), query_));
    }
    query_ = {};
    if (!converted) {
        result.error = std::move(converted.error());
        return;
    }
    if (result.Failed(options_)) return;
    result.bindVars = std::move(converted->BindVars);
    result.query = std::move(converted->Query);
}

// The pattern does not depend on how the text would name collections, so
// the one refusal that --bind would convert does not stop the graph.
void DocumentConverter::writeDot(Result& result) {
    std::expected<pattern::Pattern, errors::Error> made = pattern::MakePattern(query_);
    query_ = {};
    if (!made) {
        result.error = std::move(made.error());
        return;
    }
    if (result.Failed(options_)) return;
    AppendDot(*made, result.query);
}

void DocumentConverter::ReleaseReader() { reader_.reset(); }

namespace {

// What a reference error's index points into, in the plural and the singular.
std::pair<std::string_view, std::string_view> listNoun(errors::Kind kind) {
    switch (kind) {
        case errors::Kind::EntityInReturn:
        case errors::Kind::EntityInRelation:
        case errors::Kind::EntityInModifier: return {"entities", "entity"};
        case errors::Kind::RelationInReturn:
        case errors::Kind::RelationInModifier: return {"relations", "relation"};
        case errors::Kind::AttributeInModifier: return {"constraints", "constraint"};
        default: return {};
    }
}

}  // namespace

std::string ErrorMessage(const errors::Error& error) {
    const errors::Place& place = error.Place();
    // What the text should have held where it breaks, when the reader can tell.
    if (place.Position && !place.Expected.empty()) return fmt::format(FMT_COMPILE("expected {}: {}"), place.Expected, error.Message());
    const auto [plural, singular] = listNoun(error.Kind());
    if (plural.empty() || place.Path.empty() || !place.Index) return error.Message();
    std::string message = fmt::format(FMT_COMPILE("{}: {} is {}"), error.Message(), place.Path, *place.Index);
    if (place.Count) {
        if (*place.Count == 0)
            fmt::format_to(std::back_inserter(message), FMT_COMPILE(", and there are no {}"), plural);
        else if (*place.Count == 1)
            fmt::format_to(std::back_inserter(message), FMT_COMPILE(", and there is 1 {}"), singular);
        else
            fmt::format_to(std::back_inserter(message), FMT_COMPILE(", and there are {} {}"), *place.Count, plural);
    }
    return message;
}

void AppendDiagnostics(std::string& err, const Options& options, std::string_view name, long long lineNumber,
                       const Result& result, std::string_view document) {
    if (result.warnings.empty() && !result.error) return;
    if (options.diagnostics != DiagnosticFormat::Default) {
        AppendPlacedDiagnostics(err, options, name, lineNumber, result, document);
        return;
    }
    const std::string line = lineNumber > 0 ? fmt::format(FMT_COMPILE("line {}"), lineNumber) : std::string();
    for (const Warning& each : result.warnings) {
        const std::string& warning = each.text;
        if (options.strict)
            line.empty() ? AppendDiagnostic(err, {name, warning}) : AppendDiagnostic(err, {name, line, warning});
        else
            line.empty() ? AppendDiagnostic(err, {name, "warning", warning})
                         : AppendDiagnostic(err, {name, line, "warning", warning});
    }
    if (!result.error) return;
    std::string place = line;
    if (const auto& position = result.error->Place().Position) {
        place = lineNumber > 0 ? fmt::format(FMT_COMPILE("{}, column {}"), line, position->Column)
                               : fmt::format(FMT_COMPILE("line {}, column {}"), position->Line, position->Column);
    }
    const std::string message = ErrorMessage(*result.error);
    place.empty() ? AppendDiagnostic(err, {name, message}) : AppendDiagnostic(err, {name, place, message});
}

}  // namespace cmd
