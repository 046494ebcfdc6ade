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
// record is left as it was. Besides the reference checks it refuses a record
// whose node block would name its collection like a variable the text has
// declared before (n0, r1, ...), which the database would read as that
// variable.
//
// ConvertQueryBind gives the same text with bind parameters in place of every
// constraint value (@value0, @value1, ...) and every collection name
// (@@collection0, ...), and the values bound to them, as the database's
// cursor request takes them; it converts the records whose collection names
// ConvertQuery refuses.
//
//   std::expected<aql::BoundQuery, errors::Error> bound = service.ConvertQueryBind(query);
//   // bound->Query: "LET n0 = (\n\tFOR x IN @@collection0 \n\tFILTER x.state == @value0 \n..."
//   // bound->BindVars: {"@collection0":"airports","value0":"HI"}
//
// ConvertQueryCompact and ConvertQueryBindCompact give the same texts in the
// compact layout: the same tokens in the same order, on one line.
//
//   service.ConvertQueryCompact(query);
//   // "LET n0 = ( FOR x IN airports FILTER x.state == \"HI\" RETURN x ) LET nodes = ..."
//
// Every run of white space that holds a tab, a line feed or a carriage return
// is one blank there, a run of blanks alone stays as it is, and there is none
// at the start or the end. Inside quoted values and backticked names the
// control characters and the Unicode line breaks U+0085, U+2028 and U+2029
// are written as escapes (\n, \r, \t, \u00XX, \u0085, \u2028, \u2029), so
// that the text stays one line for any program that splits lines; each
// literal stands for the same value.
//
// A relation with neither end is left out of the text. The converter writes
// nothing to the console: a caller who wants to hear of such relations makes
// its converter with NewService(sink), which receives the line "Relation-only
// queries are currently not supported" once for every one of them.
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

// Receives the line about each relation that a conversion leaves out.
using NoticeSink = std::function<void(std::string_view line)>;

// A query text with bind parameters, and the values bound to them.
struct BoundQuery {
    // The text: ConvertQuery's, with @value<N> in place of each constraint
    // value, numbered in the order the text reads them, and @@collection<N>
    // in place of each collection name, one per distinct name in the order of
    // first use.
    std::string Query;
    // A JSON object with one member for each parameter the text uses, and no
    // other: "value<N>" the number, boolean or string that the value's inline
    // form stands for (a pattern with its wildcards), "@collection<N>" the
    // collection's name. Texts are copied byte for byte, so a record of valid
    // UTF-8 gives valid JSON.
    std::string BindVars;
};

class Service {
public:
    // Converts the record into AQL text, or refuses it with an error.
    [[nodiscard]] std::expected<std::string, errors::Error> ConvertQuery(
        entity::IncomingQueryJSON& JSONQuery) const;

    // The same conversion with bind parameters in place of every constraint
    // value and every collection name. The same checks but the collection
    // names' apply, and the record changes as ConvertQuery changes it.
    [[nodiscard]] std::expected<BoundQuery, errors::Error> ConvertQueryBind(
        entity::IncomingQueryJSON& JSONQuery) const;

    // ConvertQuery and ConvertQueryBind in the compact layout.
    [[nodiscard]] std::expected<std::string, errors::Error> ConvertQueryCompact(
        entity::IncomingQueryJSON& JSONQuery) const;
    [[nodiscard]] std::expected<BoundQuery, errors::Error> ConvertQueryBindCompact(
        entity::IncomingQueryJSON& JSONQuery) const;

private:
    friend Service NewService();
    friend Service NewService(NoticeSink sink);
    explicit Service(NoticeSink sink) : notice_(std::move(sink)) {}

    NoticeSink notice_;  // where the line about a left-out relation goes; empty: nowhere
};

// A converter that tells nobody of left-out relations.
[[nodiscard]] Service NewService();

// A converter that tells sink of every left-out relation.
[[nodiscard]] Service NewService(NoticeSink sink);

}  // namespace query2aql::aql
