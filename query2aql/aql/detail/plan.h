// The plan of a query text: everything the text will hold, decided from the
// record before a character is written. Internal to the converter.
//
//   std::expected<Plan, errors::Error> p = plan(record);
//   // p->blocks: {Node 1}, {Traversal 0}: "LET n1 = (...)", then "LET r0 = (...)"
//
// plan() makes the reference checks and refuses a record whose indices point
// nowhere; every other decision is a field of the plan, which the block
// writers (convertQuery.cpp) only read. Entity i is the variable n<i> of the
// text, relation i the variable r<i>.
//
// The plan views the record, which must outlive it and stay unchanged. Its
// lists take their memory from the resource handed to plan(): planRoom()
// bytes hold them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"

namespace query2aql::aql::detail {

// One LET block of the text.
struct Block {
    enum class Kind {
        Node,       // the documents of entity n<index> that meet its constraints
        Traversal,  // the paths of relation r<index> from its start entity's block
    };
    Kind kind;
    std::size_t index;
};

// Where on each path of r0 an aggregate over the paths looks.
enum class PathPart {
    FirstVertex,  // the vertex each path starts from
    LastVertex,   // the vertex each path ends in, whatever its length
    Edges,        // every edge
};

// The aggregate RETURN line that replaces the union of vertices and edges.
struct Aggregate {
    std::string_view function;      // the modifier's type: "COUNT", "AVG", "SUM", ...
    bool counts = false;            // COUNT: the number of distinct values, or of elements
    const std::string* attribute;   // the constraint attribute aggregated; null: the whole element, counted
    bool overPaths = false;         // over the paths of r0 (the record returns relations and entities), else over n<entity>
    PathPart part = PathPart::Edges;  // with overPaths: where on each path
    std::size_t entity = 0;         // without overPaths: the entity whose documents are aggregated
};

struct Plan {
    explicit Plan(std::pmr::memory_resource* memory)
        : blocks(memory), withCollections(memory), loneEntities(memory), leftOutRelations(memory) {}

    // The node and traversal blocks, in the order written: each relation's
    // traversal, after the node block of its start entity when no earlier
    // relation started there, then a block for each returned entity that no
    // relation names.
    std::pmr::vector<Block> blocks;
    // The collections of the WITH line, in the order of first use: those
    // that outbound traversals reach but no traversal starts from. Empty: no
    // WITH line.
    std::pmr::vector<std::string_view> withCollections;
    // The returned entities that no relation names, each once, in the order
    // returned: they have node blocks of their own, and the vertex union
    // names them beside the traversals.
    std::pmr::vector<std::size_t> loneEntities;
    // The relations with neither end, which the text leaves out.
    std::pmr::vector<std::size_t> leftOutRelations;
    // The first modifier's aggregate, when the record has modifiers.
    std::optional<Aggregate> aggregate;
    // The first entity whose node block would name its collection as a
    // variable that the text declared before it (a collection "n0" after the
    // block n0): the database would read the variable. Inline mode refuses
    // such a record; bind mode, which names collections by parameters, writes it.
    std::optional<std::size_t> collectionClash;
    // The LIMIT line of every traversal; -1: none. An aggregate counts every
    // path, so its traversals have none.
    std::int64_t limit = -1;
};

// Checks the record's references and plans its text, the plan's lists in
// `memory`.
[[nodiscard]] std::expected<Plan, errors::Error> plan(
    const entity::IncomingQueryJSON& query, std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// The bytes of memory that plan() takes of its resource for `query`, at most.
[[nodiscard]] std::size_t planRoom(const entity::IncomingQueryJSON& query);

// The number of relations with a traversal block.
[[nodiscard]] std::size_t traversalCount(const entity::IncomingQueryJSON& query);

// The entity a relation's traversal starts from: EntityFrom, or EntityTo
// when EntityFrom is negative; -1 when both are (a relation left out).
[[nodiscard]] std::int64_t traversalStart(const entity::QueryRelationStruct& relation);

}  // namespace query2aql::aql::detail
