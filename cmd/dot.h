// The pattern of a query as a Graphviz graph, for `query2aql --dot`.
//
//   std::string out;
//   cmd::AppendDot(*query2aql::pattern::MakePattern(record), out);
//   // digraph query {
//   //     node [shape=box];
//   //     n0 [label="n0: airports\nstate == \"HI\"", style="bold"];
//   //     ...
//   // }
//
// Entities are boxes labelled with their variable, collection and
// constraints; relations are arrows from EntityFrom to EntityTo labelled
// with their variable, edge collection, depth range and constraints. A
// relation without one of its ends runs from or to a point of its own.
// What the document returns is bold; what the query leaves out is dashed
// and grey, so that the picture keeps its meaning without colour. The
// aggregate, if any, is the graph's label.
//
// Every text of the pattern stands in the graph as written, non-ASCII
// characters included: double quotes and backslashes are escaped, and
// control characters are shown as their escapes (\n, \u001b) so that each
// name stays on one line of its label. Texts are taken to be UTF-8, as the
// reader gives them.
#pragma once

#include <string>

#include "query2aql/pattern/pattern.h"

namespace cmd {

// Appends the graph of `pattern` to out, without a final line feed, as the
// command writes a query's text.
void AppendDot(const query2aql::pattern::Pattern& pattern, std::string& out);

}  // namespace cmd
