// A converter that refuses every record and a reader that reads nothing,
// linked in place of the real ones under the check executable's own cases,
// so that every built-in check fails and prints its report.
#include "aql/queryConverter.h"
#include "json/unmarshal.h"

namespace aql {

Service NewService() { return Service(nullptr); }

std::expected<std::string, errors::Error> Service::ConvertQuery(entity::IncomingQueryJSON&) const {
    return std::unexpected(errors::New("refused on purpose"));
}

}  // namespace aql

namespace json {

std::expected<void, errors::Error> Unmarshal(std::string_view, entity::IncomingQueryJSON&) { return {}; }

}  // namespace json
