/*
 * Makes Service objects as friends of the class, whose sink constructor is private.
 */
#include "query2aql/aql/queryConverter.h"

#include <utility>

namespace query2aql::aql {

Service NewService() { return Service(NoticeSink{}); }

Service NewService(NoticeSink sink) { return Service(std::move(sink)); }

}  // namespace query2aql::aql
