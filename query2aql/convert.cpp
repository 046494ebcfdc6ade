#include "query2aql/query2aql.h"

#include <optional>
#include <utility>

#include "query2aql/converter.h"
#include "query2aql/json/keyPosition.h"

namespace query2aql {

// The errors name a key path but not where it stands in the text; the
// document is scanned for it only for an error, so a conversion that
// succeeds never pays for it.
errors::Error PlaceError(errors::Error error, std::string_view document) {
    const errors::Place& place = error.Place();
    if (place.Position || place.Path.empty()) return error;
    std::optional<errors::TextPosition> position = json::KeyPosition(document, place.Path);
    if (!position) return error;
    errors::Place filled = place;
    filled.Position = position;
    return errors::Error(error.Kind(), error.Message(), std::move(filled));
}

std::expected<Conversion, errors::Error> Convert(std::string_view document) { return Convert(document, Options{}); }

std::expected<Conversion, errors::Error> Convert(std::string_view document, const Options& options) {
    thread_local Converter converter;
    converter.SetOptions(options);
    if (auto converted = converter.Convert(document); !converted) return std::unexpected(std::move(converted.error()));
    Conversion conversion = converter.Take();
    if (options.Places && !conversion.Warnings.empty()) PlaceWarnings(conversion.Warnings, document);
    return conversion;
}

}  // namespace query2aql
