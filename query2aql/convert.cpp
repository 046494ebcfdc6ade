#include "query2aql/query2aql.h"

#include <optional>
#include <utility>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"
#include "query2aql/json/keyPosition.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/lint/lint.h"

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
    entity::IncomingQueryJSON query;
    std::vector<std::string> unknownKeys;
    std::size_t unknownKeysLeftOut = 0;
    const json::ReadOptions read{
        .UnknownKeys = &unknownKeys, .MaxUnknownKeys = lint::MaxWarnings, .UnknownKeysLeftOut = &unknownKeysLeftOut};
    if (auto status = json::Unmarshal(document, query, read); !status)
        return std::unexpected(PlaceError(std::move(status.error()), document));

    // The lint step reads the record before the conversion, which may write
    // its limit; it also tells of relations left out, so the converter's own
    // line about them is not kept.
    Conversion conversion;
    conversion.Warnings = lint::Check(query, unknownKeys, unknownKeysLeftOut);
    if (!conversion.Warnings.empty()) PlaceWarnings(conversion.Warnings, document);
    const aql::Service service = aql::NewService([](std::string_view) {});
    if (options.Bind) {
        std::expected<aql::BoundQuery, errors::Error> bound =
            options.Compact ? service.ConvertQueryBindCompact(query) : service.ConvertQueryBind(query);
        if (!bound) return std::unexpected(PlaceError(std::move(bound.error()), document));
        conversion.Query = std::move(bound->Query);
        conversion.BindVars = std::move(bound->BindVars);
        return conversion;
    }
    std::expected<std::string, errors::Error> text =
        options.Compact ? service.ConvertQueryCompact(query) : service.ConvertQuery(query);
    if (!text) return std::unexpected(PlaceError(std::move(text.error()), document));
    conversion.Query = std::move(*text);
    return conversion;
}

}  // namespace query2aql
