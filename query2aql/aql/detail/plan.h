// The plan of a query text: everything the text will hold, decided from the
// record before a character is written. Internal to the converter.
//
//   PlanMemory memory(record);
//   std::expected<Plan, errors::Error> p = plan(record, memory);
//   // p->blocks: {Node 1}, {Traversal 0}: "LET n1 = (...)", then "LET r0 = (...)"
//
// plan() makes the reference checks and refuses a record whose indices point
// nowhere; every other decision is a field of the plan, which the block
// writers (convertQuery.cpp) only read. Entity i is the variable n<i> of the
// text, relation i the variable r<i>.
//
// The plan views the record, which must outlive it and stay unchanged, and
// keeps its lists in a PlanMemory, which must outlive it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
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
    const std::string* attribute = nullptr;  // the attribute aggregated; null: the whole element, counted
    bool overPaths = false;         // over r0's paths (the record returns relations and entities), else n<entity>
    PathPart part = PathPart::Edges;  // with overPaths: where on each path
    std::size_t entity = 0;         // without overPaths: the entity whose documents are aggregated
};

struct Plan {
    // The node and traversal blocks, in the order written: each relation's
    // traversal, after the node block of its start entity when no earlier
    // relation started there, then a block for each returned entity that no
    // relation names.
    std::span<const Block> blocks;
    // The collections of the WITH line, in the order of first use: those
    // that outbound traversals reach but no traversal starts from. Empty: no
    // WITH line.
    std::span<const std::string_view> withCollections;
    // The returned entities that no relation names, each once, in the order
    // returned: they have node blocks of their own, and the vertex union
    // names them beside the traversals.
    std::span<const std::size_t> loneEntities;
    // The relations with neither end, which the text leaves out.
    std::span<const std::size_t> leftOutRelations;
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

// The memory of a plan's lists, and of what else its caller asks for: room
// made once at the size the record needs, on the stack for ordinary records,
// so that planning allocates nothing, else one block on the heap. Nothing
// is freed before the whole.
class PlanMemory {
public:
    // For the plan of `query` and `extra` bytes more.
    explicit PlanMemory(const entity::IncomingQueryJSON& query, std::size_t extra = 0);
    PlanMemory(const PlanMemory&) = delete;
    PlanMemory& operator=(const PlanMemory&) = delete;

    // Room for `count` values of T, uninitialised.
    template <class T>
    [[nodiscard]] T* allocate(std::size_t count) {
        return reinterpret_cast<T*>(allocateFor<T>(count * sizeof(T)));
    }
    // Room of `bytes` bytes, aligned for T: a table that keeps T in it.
    // Should the room made fall short, the heap gives a block more.
    template <class T>
    [[nodiscard]] std::byte* allocateFor(std::size_t bytes) {
        const std::size_t start = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
        if (start + bytes > size_) return overflow(bytes);
        used_ = start + bytes;
        return room_ + start;
    }

private:
    explicit PlanMemory(std::size_t bytes);
    std::byte* overflow(std::size_t bytes);

    alignas(std::max_align_t) std::array<std::byte, 1024> stack_;
    std::unique_ptr<std::byte[]> heap_;
    std::byte* room_;
    std::size_t size_;
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<std::byte[]>> overflow_;
};

// Checks the record's references and plans its text, the plan's lists in
// `memory`, made for `query`.
[[nodiscard]] std::expected<Plan, errors::Error> plan(const entity::IncomingQueryJSON& query, PlanMemory& memory);

// The number of relations with a traversal block.
[[nodiscard]] std::size_t traversalCount(const entity::IncomingQueryJSON& query);

// The entity a relation's traversal starts from: EntityFrom, or EntityTo
// when EntityFrom is negative; -1 when both are (a relation left out).
[[nodiscard]] inline std::int64_t traversalStart(const entity::QueryRelationStruct& relation) {
    if (relation.EntityFrom >= 0) return relation.EntityFrom;
    if (relation.EntityTo >= 0) return relation.EntityTo;
    return -1;
}

}  // namespace query2aql::aql::detail
