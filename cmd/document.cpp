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
#include "query2aql/text/escape.h"

using namespace query2aql;

namespace cmd {

std::size_t LargestDocument() noexcept { return json::MaxDocumentSize; }

namespace {

Converter converterFor(const Options& options) {
    return Converter({.Bind = options.bind, .Compact = options.compact, .Lint = !options.quiet || options.strict},
                     json::RecordBudget{.PerDocumentByte = options.budget});
}

}  // namespace

DocumentConverter::DocumentConverter(const Options& options) : options_(options), converter_(converterFor(options)) {}

bool DocumentConverter::Read(std::string_view document, bool padded, Result& result) {
    result.query.clear();
    result.bindVars.clear();
    result.error.reset();
    result.warnings.clear();
    if (std::expected<void, errors::Error> status = converter_.Read(document, padded); !status) {
        result.error = std::move(status.error());
        return false;
    }
    return true;
}

void DocumentConverter::Convert(Result& result) {
    // The lint reads the record before the conversion, which may write its limit.
    for (const lint::WarningView warning : converter_.Check())
        result.warnings.push_back({warning.Kind, warning.Path, warning.Text});
    if (options_.dot) {
        writeDot(result);
        return;
    }
    std::expected<void, errors::Error> converted = converter_.ConvertRecord();
    // The one refusal that --bind would convert says so.
    if (!converted && !options_.bind)
        converted = std::unexpected(WithBindHint(std::move(converted.error()), converter_.Record()));
    releaseRecord();
    if (!converted) {
        result.error = std::move(converted.error());
        return;
    }
    if (result.Failed(options_)) return;
    result.bindVars = converter_.TakeBindVars();
    result.query = converter_.TakeQuery();
}

// The pattern does not depend on how the text would name collections, so
// the one refusal that --bind would convert does not stop the graph.
void DocumentConverter::writeDot(Result& result) {
    std::expected<pattern::Pattern, errors::Error> made = pattern::MakePattern(converter_.Record());
    releaseRecord();
    if (!made) {
        result.error = std::move(made.error());
        return;
    }
    if (result.Failed(options_)) return;
    AppendDot(*made, result.query);
}

void DocumentConverter::ReleaseReader() { converter_.ReleaseReader(); }

// A single document's record goes before its text is written, so that a
// large document's record and output are not held at once; in --lines mode
// the next Read empties it and keeps its lists' room.
void DocumentConverter::releaseRecord() {
    if (!options_.lines) converter_.Record() = {};
}

namespace {

// What a reference error's index points into, in the plural and the singular.
std::pair<std::string_view, std::string_view> listNoun(errors::Kind kind) {
    // Kinds without a list give two empty views, which ErrorMessage takes as a sign to add no
    // index.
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
    // The longer message needs a list noun, a path and an index; lacking one of them, the
    // library's message stands alone.
    if (plural.empty() || place.Path.empty() || !place.Index) return error.Message();
    std::string message = fmt::format(FMT_COMPILE("{}: {} is {}"), error.Message(), place.Path, *place.Index);
    // The noun follows the count: 0 gives "there are no entities", 1 "there is 1 entity", 2 "there
    // are 2 entities". Without a count the message ends at the index.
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
    // What comes before each warning's text is the same for every warning
    // of a document: written once, then copied.
    for (std::size_t i = 0, prefixStart = err.size(), prefixSize = 0; i < result.warnings.size(); ++i) {
        if (i == 0) {
            err.append("query2aql: ");
            text::AppendEscaped(err, name, text::Form::Controls);
            if (!line.empty()) err.append(": ").append(line);
            if (!options.strict) err.append(": warning");
            err.append(": ");
            prefixSize = err.size() - prefixStart;
        } else {
            err.append(err, prefixStart, prefixSize);
        }
        // A warning's text is one line already: the lint escapes every
        // control character it quotes, so it needs no escape here.
        err.append(result.warnings[i].text).push_back('\n');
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
