// A converter that refuses every record and a reader that reads nothing,
// linked in place of the real ones under the check executable's own cases,
// so that every built-in check fails and prints its report.
#include "query2aql/aql/queryConverter.h"
#include "query2aql/json/unmarshal.h"

namespace query2aql::aql {

Service NewService() { return Service(nullptr); }

std::expected<std::string, errors::Error> Service::ConvertQuery(entity::IncomingQueryJSON&) const {
    return std::unexpected(errors::New("refused on purpose"));
}

}  // namespace query2aql::aql

namespace query2aql::json {

std::expected<void, errors::Error> Unmarshal(std::string_view, entity::IncomingQueryJSON&) { return {}; }

}  // namespace query2aql::json
