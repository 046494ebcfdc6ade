/*
 * Builds a Service around a default-constructed notice sink or the caller's.
 */
#include "aql/queryConverter.h"

#include <utility>

namespace aql {

Service NewService() { return Service(NoticeSink{}); }

Service NewService(NoticeSink sink) { return Service(std::move(sink)); }

}  // namespace aql
