// The pattern of a query: the graph its document describes, as the converter
// reads it. Entities are nodes, relations are edges between them, and the
// aggregate, if any, names what it reads.
//
//   std::expected<query2aql::pattern::Pattern, query2aql::errors::Error> p =
//       query2aql::pattern::MakePattern(record);
//   // p->Nodes[0]: {Index 0, Collection "airports", Constraints {"state == \"HI\""}, Returned, Block}
//   query2aql::pattern::ToJson(*p);
//   // {"nodes":[{"index":0,"collection":"airports","constraints":["state == \"HI\""],...}],"edges":[],"aggregate":null}
//
// A pattern is made from the same decisions as the query text: which
// entities get a block of their own, which relations are left out, the way
// each traversal runs and what the aggregate reads are the converter's, not
// worked out again. A record the converter refuses gives the converter's
// error.
//
// A pattern owns its strings: it outlives the record it was made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"

namespace query2aql::pattern {

// The way a traversal walks its edges: from EntityFrom along the edges, or
// from EntityTo against them when the relation has no EntityFrom.
enum class Direction { Outbound, Inbound };

// Where on each path of relation 0 an aggregate over the paths looks.
enum class PathPart { FirstVertex, LastVertex, Edges };

// One entity.
struct Node {
    std::size_t Index = 0;
    std::string Collection{};
    // Each constraint as the comparison the query makes, without the
    // document's variable: `state == "HI"`, `name LIKE "%a%"`.
    std::vector<std::string> Constraints{};
    bool Returned = false;  // the document's return list names it
    bool Block = false;     // the query has a block of its own for its documents
    bool LeftOut = false;   // the query reads it nowhere: no block, and no traversal ends at it
};

// One relation.
struct Edge {
    std::size_t Index = 0;
    std::string Collection{};
    std::optional<std::size_t> From{};  // EntityFrom; none when negative
    std::optional<std::size_t> To{};    // EntityTo; none when negative
    std::optional<pattern::Direction> Direction{};  // none for a relation left out
    std::int64_t MinDepth = 0;
    std::int64_t MaxDepth = 0;
    // Each constraint on every edge of a path, in the nodes' short form.
    std::vector<std::string> Constraints{};
    bool Returned = false;  // the document's return list names it
    bool NoEnds = false;    // neither end is set, so the query leaves it out
};

// The aggregate the query returns in place of vertices and edges.
struct Aggregate {
    std::string Function{};  // "COUNT", "AVG", "SUM", ...
    // Over the paths of relation 0 (Index 0, Part) or over the documents of
    // entity Index.
    bool OverPaths = false;
    std::size_t Index = 0;
    PathPart Part = PathPart::Edges;  // with OverPaths
    std::optional<std::string> Attribute{};  // none: the whole element, counted
};

struct Pattern {
    std::vector<Node> Nodes{};  // in the record's order, Nodes[i].Index == i
    std::vector<Edge> Edges{};  // likewise
    std::optional<pattern::Aggregate> Aggregate{};
};

// The pattern of a record, or the converter's error for a record whose
// indices point nowhere.
[[nodiscard]] std::expected<Pattern, errors::Error> MakePattern(const entity::IncomingQueryJSON& record);

// The pattern as one JSON object, without a line feed:
//   {"nodes":[{"index":0,"collection":"airports","constraints":["state == \"HI\""],
//              "returned":true,"block":true,"leftOut":false}],
//    "edges":[{"index":0,"collection":"flights","from":1,"to":0,"direction":"outbound",
//              "depth":{"min":1,"max":3},"constraints":["Day == 15"],"returned":true,"noEnds":false}],
//    "aggregate":{"function":"COUNT","element":"entity","index":0,"attribute":"w"}}
// A missing end is -1, as documents write it; the direction of a relation
// left out, a missing aggregate and the attribute of a whole-element count
// are null. An aggregate over the paths of relation 0 has "element":"relation",
// "index":0 and a "part": "firstVertex", "lastVertex" or "edges". Strings are
// taken to be UTF-8, as the reader gives them.
[[nodiscard]] std::string ToJson(const Pattern& pattern);

}  // namespace query2aql::pattern
