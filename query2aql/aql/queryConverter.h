// The converter: turns a query record into the text of an AQL query.
//
//   aql::Service service = aql::NewService();
//   std::expected<std::string, errors::Error> text = service.ConvertQuery(query);
//   if (!text) std::puts(text.error().Message().c_str());
//
// ConvertQuery first checks that every index of the record points at an
// existing entity or relation, then writes the text from fixed templates. It
// throws nothing. It writes only one field of the record, Limit, which becomes
// -1 when the record has modifiers and the conversion succeeds; a refused
// record is left as it was.
//
// The one console line of the converter ("Relation-only queries are currently
// not supported", once for every relation with neither end) goes to standard
// output by default; NewService(sink) sends it elsewhere.
//
// Threads: a Service holds no state of its own; calls on different records may
// run at once. One record must not be converted by two calls at once.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"

namespace query2aql::aql {

// Receives each console line of a conversion, without its line feed.
using NoticeSink = std::function<void(std::string_view line)>;

class Service {
public:
    // Converts the record into AQL text, or refuses it with an error.
    [[nodiscard]] std::expected<std::string, errors::Error> ConvertQuery(
        entity::IncomingQueryJSON& JSONQuery) const;

private:
    friend Service NewService();
    friend Service NewService(NoticeSink sink);
    explicit Service(NoticeSink sink) : notice_(std::move(sink)) {}

    NoticeSink notice_;  // where the console line goes; empty: standard output
};

// A converter whose console line goes to standard output.
[[nodiscard]] Service NewService();

// A converter whose console lines go to sink.
[[nodiscard]] Service NewService(NoticeSink sink);

}  // namespace query2aql::aql
