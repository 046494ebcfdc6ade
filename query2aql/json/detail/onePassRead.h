// Reads a document in one pass of simdjson's On-Demand parser, which builds
// no tree, so that a large document's peak memory is the document, the
// parser's index of it and the record.
//
//   simdjson::ondemand::document parsed = ...;
//   if (!ReadInOnePass(parsed, decoded, given)) ...  // read it by the tree instead
//
// The pass handles the documents that almost all callers send, those whose
// every key is a field name written without escapes, given once, with a value
// of the field's kind. At the first thing it does not handle (an unknown key,
// an escaped key, a repeat, a value of another kind, a fault in the JSON) it
// gives up, and the caller reads the document by its tree, which refuses it
// with the message or decodes what the pass left to it. Every value the pass
// accepts it has read through the parser's typed accessors, which check that
// value's JSON; with no unknown key there is no skipped value left unchecked,
// and the pass ends only at the document's end.
#pragma once

#include <simdjson.h>

#include <cstddef>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/json/detail/recordWalk.h"

namespace query2aql::json::detail {

// Reads the document into out, noting in given which fields it gave, the
// record taking at most budget bytes of heap; false when the pass gives up,
// out then holding part of the document.
bool ReadInOnePass(simdjson::ondemand::document& document, std::size_t budget, entity::IncomingQueryJSON& out,
                   Given<entity::IncomingQueryJSON>& given);

}  // namespace query2aql::json::detail
