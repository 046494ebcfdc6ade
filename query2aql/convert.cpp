#include "query2aql/query2aql.h"

#include <utility>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"
#include "query2aql/json/unmarshal.h"

namespace query2aql {

std::expected<Conversion, errors::Error> Convert(std::string_view document) { return Convert(document, Options{}); }

std::expected<Conversion, errors::Error> Convert(std::string_view document, const Options& options) {
    entity::IncomingQueryJSON query;
    if (auto read = json::Unmarshal(document, query); !read) return std::unexpected(std::move(read.error()));

    Conversion conversion;
    const aql::Service service =
        aql::NewService([&conversion](std::string_view line) { conversion.Warnings.emplace_back(line); });
    if (options.Bind) {
        std::expected<aql::BoundQuery, errors::Error> bound = service.ConvertQueryBind(query);
        if (!bound) return std::unexpected(std::move(bound.error()));
        conversion.Query = std::move(bound->Query);
        conversion.BindVars = std::move(bound->BindVars);
        return conversion;
    }
    std::expected<std::string, errors::Error> text = service.ConvertQuery(query);
    if (!text) return std::unexpected(std::move(text.error()));
    conversion.Query = std::move(*text);
    return conversion;
}

}  // namespace query2aql
