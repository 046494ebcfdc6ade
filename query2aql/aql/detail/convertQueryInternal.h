// The assembly of the whole query text and its block builders.
// Internal to the converter: Service::ConvertQuery is the only caller of
// createQuery, and the builders are reached from outside only by unit tests.
//
// Every builder appends to `out`. Entity i is bound to the variable n<i> and
// relation i to r<i>, so the builders take the index and write the name.
//
// Preconditions, established by ConvertQuery's reference checks: every
// returned entity index and every non-negative relation end lies within
// Entities, every returned relation index within Relations, and a modifier
// names only what exists.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"

namespace query2aql::aql {

// Appends the whole query text for a checked record: the WITH line, the node
// and traversal blocks of every relation, the blocks of returned entities that
// no relation touches, and the closing union or the aggregate line. Reserves
// the whole text once, before writing. A relation with neither end gets no
// block and sends one console line to `notice`, or to standard output when
// `notice` is empty.
void createQuery(std::string& out, const entity::IncomingQueryJSON& JSONQuery,
                 const NoticeSink& notice);

// Appends the node block of entity `index`:
// "LET n<index> = (\n\tFOR x IN <Type> \n" + its FILTER lines + "\tRETURN x\n)\n".
void createNodeLet(std::string& out, const entity::QueryEntityStruct& node, std::int64_t index);

// Appends the OUTBOUND traversal block r<relationIndex>, starting from
// n<EntityFrom>, with the end entity's constraints as vertex filter when
// EntityTo is not negative. `limit` -1 writes no LIMIT line.
// Requires relation.EntityFrom >= 0.
void createRelationLetWithFromEntity(std::string& out, const entity::QueryRelationStruct& relation,
                                     std::int64_t relationIndex,
                                     std::span<const entity::QueryEntityStruct> entities,
                                     std::int64_t limit);

// Appends the INBOUND traversal block r<relationIndex>, starting from
// n<EntityTo>, without vertex filter. `entities` is not read.
// Requires relation.EntityTo >= 0.
void createRelationLetWithOnlyToEntity(std::string& out,
                                       const entity::QueryRelationStruct& relation,
                                       std::int64_t relationIndex,
                                       std::span<const entity::QueryEntityStruct> entities,
                                       std::int64_t limit);

// Appends the aggregate RETURN line of the record's first modifier, without
// a line feed. Requires a non-empty Modifiers.
void createModifierReturn(std::string& out, const entity::IncomingQueryJSON& JSONQuery);

// The same builder, writing into room that createQuery reserved for the
// whole text: it takes the position and returns where it stopped.
[[nodiscard]] Cursor createModifierReturn(Cursor out, const entity::IncomingQueryJSON& JSONQuery);

}  // namespace query2aql::aql
