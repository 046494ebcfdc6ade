// The body of the database's cursor request, for --bind: the query text with
// its bind parameters, and their values.
//
//   std::string body;
//   cmd::AppendRequestBody(bound.Query, bound.BindVars, body);
//   // body == R"({"query":"LET n0 = (...","bindVars":{"@collection0":"airports"}})"
//
// And the hint that --bind converts a document whose collection is named like
// a variable of the query.
#pragma once

#include <string>
#include <string_view>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"

namespace cmd {

// Appends {"query":<query as a JSON string>,"bindVars":<bindVars>} to out;
// bindVars is a JSON object already, whose Unicode line breaks are written
// as escapes (cmd/jsonString.h tells why).
void AppendRequestBody(std::string_view query, std::string_view bindVars, std::string& out);

// The converter's error, its message followed by the entity and collection of
// a clash and the way out, for a record that inline mode refused because a
// collection is named like a variable; any other error as it is.
[[nodiscard]] query2aql::errors::Error WithBindHint(query2aql::errors::Error error,
                                                   const query2aql::entity::IncomingQueryJSON& query);

}  // namespace cmd
