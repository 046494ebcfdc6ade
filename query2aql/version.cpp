/*
 * Hands out the version text fixed at build time by a macro.
 */
#include "query2aql/version.h"

namespace query2aql {

std::string_view Version() noexcept { return QUERY2AQL_VERSION_STRING; }

}  // namespace query2aql
