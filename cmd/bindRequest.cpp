#include "cmd/bindRequest.h"

#include <charconv>
#include <cstddef>
#include <utility>

#include "cmd/jsonString.h"
#include "query2aql/text/escape.h"

namespace cmd {

void AppendRequestBody(std::string_view query, std::string_view bindVars, std::string& out) {
    out.append(R"({"query":)");
    AppendJSONString(query, out);
    out.append(R"(,"bindVars":)");
    // The values hold the Unicode line breaks as they are; in JSON text they
    // can stand only inside strings, where their escapes mean the same.
    query2aql::text::AppendEscaped(out, bindVars, query2aql::text::Form::LineBreaks);
    out.push_back('}');
}

query2aql::errors::Error WithBindHint(query2aql::errors::Error error, const query2aql::entity::IncomingQueryJSON& query) {
    if (error.Kind() != query2aql::errors::Kind::CollectionClash) return error;
    // The place is "entities[<i>].type".
    const std::string_view path = error.Place().Path;
    std::size_t entity = 0;
    // For "entities[2].type" the parse starts at "2].type" and stops at the bracket, giving 2.
    // Without a "[", npos + 1 wraps to 0 and the parse starts at the path's first character.
    const auto [end, problem] = std::from_chars(path.data() + path.find('[') + 1, path.data() + path.size(), entity);
    if (problem != std::errc{} || entity >= query.Entities.size()) return error;
    std::string message = error.Message();
    message.append(": ").append(path).append(" is ");
    AppendJSONString(query.Entities[entity].Type, message);
    message.append(", which the query reads as its variable; --bind converts it");
    query2aql::errors::Place place = error.Place();
    return {error.Kind(), std::move(message), std::move(place)};
}

}  // namespace cmd
