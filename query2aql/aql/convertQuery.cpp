// ConvertQuery: the reference checks, then the assembly of the query text
// from its blocks.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/convertQueryInternal.h"
#include "query2aql/aql/detail/createConstraints.h"

namespace query2aql::aql {
namespace {

using entity::IncomingQueryJSON;
using entity::QueryConstraintStruct;
using entity::QueryEntityStruct;
using entity::QueryModifierStruct;
using entity::QueryRelationStruct;

// ---------------------------------------------------------------------------
// Reference checks

constexpr std::string_view entityInReturnError = "non-existing entity referenced in return";
// The misspelling is part of the message that callers compare with.
constexpr std::string_view entityInRelationError = "non-exisiting entity referenced in relation";
constexpr std::string_view relationInReturnError = "non-existing relation referenced in return";
constexpr std::string_view attributeInModifierError = "non-existing attribute referenced in modifier";
constexpr std::string_view relationInModifierError = "non-existing relation referenced in modifier";
constexpr std::string_view entityInModifierError = "non-existing entity referenced in modifier";

bool inRange(std::int64_t index, std::size_t size) {
    return index >= 0 && static_cast<std::uint64_t>(index) < size;
}

std::size_t at(std::int64_t index) { return static_cast<std::size_t>(index); }

// The aggregate ends in the paths of r0 when the record returns relations
// and entities, else in a node variable.
bool isPathForm(const IncomingQueryJSON& JSONQuery) {
    return !JSONQuery.Return.Relations.empty() && !JSONQuery.Return.Entities.empty();
}

// The attribute a modifier aggregates, or null when AttributeIndex is -1 or
// names no constraint of the selected entity or relation. An index out of
// range is never read.
const std::string* modifierAttribute(const IncomingQueryJSON& JSONQuery,
                                     const QueryModifierStruct& modifier) {
    if (modifier.AttributeIndex < 0) return nullptr;
    const std::vector<QueryConstraintStruct>* constraints = nullptr;
    if (modifier.SelectedType == "entity") {
        if (inRange(modifier.SelectedTypeID, JSONQuery.Entities.size()))
            constraints = &JSONQuery.Entities[at(modifier.SelectedTypeID)].Constraints;
    } else if (inRange(modifier.SelectedTypeID, JSONQuery.Relations.size())) {
        constraints = &JSONQuery.Relations[at(modifier.SelectedTypeID)].Constraints;
    }
    if (constraints == nullptr || !inRange(modifier.AttributeIndex, constraints->size())) return nullptr;
    return &(*constraints)[at(modifier.AttributeIndex)].Attribute;
}

// Whether the conversion writes the node block n<index>: relation starts,
// inbound relation ends, and returned entities that no relation touches get one.
bool writesNodeBlock(const IncomingQueryJSON& JSONQuery, std::int64_t index) {
    if (!inRange(index, JSONQuery.Entities.size())) return false;
    bool touched = false;
    for (const QueryRelationStruct& relation : JSONQuery.Relations) {
        if (relation.EntityFrom == index || (relation.EntityFrom < 0 && relation.EntityTo == index))
            return true;
        touched = touched || relation.EntityTo == index;
    }
    return !touched && std::ranges::find(JSONQuery.Return.Entities, index) != JSONQuery.Return.Entities.end();
}

// The first index of the record that points nowhere, as its error message.
// Returned entities, relation ends and returned relations are checked in this
// order; then the first modifier must name an attribute, relation and entity
// that the text will hold.
std::optional<std::string_view> findReferenceError(const IncomingQueryJSON& JSONQuery) {
    const std::int64_t largestEntityID = static_cast<std::int64_t>(JSONQuery.Entities.size()) - 1;

    for (const std::int64_t index : JSONQuery.Return.Entities) {
        if (!inRange(index, JSONQuery.Entities.size())) return entityInReturnError;
    }
    // Only the upper end: a negative end means that the relation has no such entity.
    for (const QueryRelationStruct& relation : JSONQuery.Relations) {
        if (relation.EntityFrom > largestEntityID || relation.EntityTo > largestEntityID)
            return entityInRelationError;
    }
    for (const std::int64_t index : JSONQuery.Return.Relations) {
        if (!inRange(index, JSONQuery.Relations.size())) return relationInReturnError;
    }

    if (JSONQuery.Modifiers.empty()) return std::nullopt;
    const QueryModifierStruct& modifier = JSONQuery.Modifiers.front();
    if (modifier.AttributeIndex != -1 && modifierAttribute(JSONQuery, modifier) == nullptr)
        return attributeInModifierError;
    if (isPathForm(JSONQuery)) {
        const QueryRelationStruct& first = JSONQuery.Relations.front();
        if (first.EntityFrom < 0 && first.EntityTo < 0) return relationInModifierError;
    } else if (!writesNodeBlock(JSONQuery, modifier.SelectedTypeID)) {
        return entityInModifierError;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Collection names

// The word of type Word at `at`, which may be unaligned.
template <class Word>
Word wordAt(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof(Word));
    return word;
}

// Whether two texts are equal. Most collection names have 4 to 16
// characters, and those are compared as their first and last words, without
// a call.
bool sameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 8 && n <= 16) {
        return wordAt<std::uint64_t>(a.data()) == wordAt<std::uint64_t>(b.data()) &&
               wordAt<std::uint64_t>(a.data() + n - 8) == wordAt<std::uint64_t>(b.data() + n - 8);
    }
    if (n >= 4 && n < 8) {
        return wordAt<std::uint32_t>(a.data()) == wordAt<std::uint32_t>(b.data()) &&
               wordAt<std::uint32_t>(a.data() + n - 4) == wordAt<std::uint32_t>(b.data() + n - 4);
    }
    return a == b;
}

// Writes collection names as writeName does, remembering the form of the
// last one: consecutive blocks often name the same collection (each step of
// a path over one edge collection), and a name equal to the previous one is
// copied without being read for its form again. A name is plain exactly when
// writeName writes it as it is, in as many characters: any other form adds
// backticks.
class CollectionNameWriter {
public:
    void write(Cursor& out, std::string_view name) {
        if (lastIsPlain_ && sameText(name, last_)) {
            out.append(name);
            return;
        }
        const char* const start = out.position();
        out.writeName(name);
        last_ = name;
        lastIsPlain_ = static_cast<std::size_t>(out.position() - start) == name.size();
    }

private:
    std::string_view last_;
    bool lastIsPlain_ = false;  // the form of the empty name, which last_ starts as
};

// ---------------------------------------------------------------------------
// Node blocks

constexpr Template nodeLetHeader{"LET n% = (\n\tFOR x IN % \n"};
constexpr std::string_view nodeLetFooter = "\tRETURN x\n)\n";

// With indexLength the length of the entity's index, or more.
[[gnu::always_inline]] inline std::size_t nodeLetBound(const QueryEntityStruct& node, std::size_t indexLength) {
    return nodeLetHeader.fixedSize() + indexLength + nameBound(node.Type) +
           constraintStatementsBound(node.Constraints) + nodeLetFooter.size();
}

// The block writers take the position and return where they stopped, so
// that it stays in a register across the block. A node block's vertexLine,
// when not empty, is its entity's one constraint line, which a traversal's
// vertex filter has just written for v: it is copied for x instead of being
// written again.
[[nodiscard, gnu::always_inline]] inline Cursor writeNodeLet(Cursor out, const QueryEntityStruct& node,
                                                             std::int64_t index, CollectionNameWriter& names,
                                                             std::string_view vertexLine = {}) {
    fill<nodeLetHeader>(out, index, [&](Cursor& text) { names.write(text, node.Type); });
    if (vertexLine.empty()) {
        out = createConstraintStatements(out, node.Constraints, 'x', false);
    } else {
        out = copyEntityConstraintLine(out, vertexLine, 'x');
    }
    out.append(nodeLetFooter);
    return out;
}

// ---------------------------------------------------------------------------
// Traversal blocks

// relation index, start entity, depth range, edge collection
constexpr Template outboundHeader{
    "LET r% = (\n\tFOR x IN n% \n\tFOR v, e, p IN %..% OUTBOUND x % \n\tOPTIONS { uniqueEdges: \"path\" }\n"};
constexpr Template inboundHeader{
    "LET r% = (\n\tFOR x IN n% \n\tFOR v, e, p IN %..% INBOUND x % \n\tOPTIONS { uniqueEdges: \"path\" }\n"};
constexpr Template limitedFooter{"\tLIMIT % \nRETURN DISTINCT p )\n"};
constexpr std::string_view relationLetFooter = "RETURN DISTINCT p )\n";

enum class Direction { outbound, inbound };

// The vertex filter of the last traversal written, when it is one line, and
// the entity it filters. In a chain the node block of that entity comes
// next, and copies the line. (Only a single line is kept: its variable is the
// one whose place is known without reading the text.)
struct VertexLine {
    std::int64_t entity = -1;
    std::string_view text;
};

// The entity a relation's traversal starts from, or -1 for a relation with
// neither end. Every negative end counts as none here.
std::int64_t traversalStart(const QueryRelationStruct& relation) {
    if (relation.EntityFrom >= 0) return relation.EntityFrom;
    if (relation.EntityTo >= 0) return relation.EntityTo;
    return -1;
}

// The end entity's constraints, which filter the vertices an OUTBOUND
// traversal reaches; none for an INBOUND one or a relation without end.
std::span<const QueryConstraintStruct> vertexConstraints(
    const QueryRelationStruct& relation, std::span<const QueryEntityStruct> entities) {
    if (relation.EntityFrom < 0 || relation.EntityTo < 0) return {};
    return entities[at(relation.EntityTo)].Constraints;
}

// The end of every traversal block of a record, its LIMIT line included:
// written once, then copied into each block.
class TraversalFooter {
public:
    explicit TraversalFooter(std::int64_t limit) {
        Cursor text(text_.data());
        if (limit != -1) {
            fill<limitedFooter>(text, limit);
        } else {
            text.append(relationLetFooter);
        }
        size_ = static_cast<std::size_t>(text.position() - text_.data());
    }

    [[nodiscard]] std::string_view text() const { return {text_.data(), size_}; }

private:
    std::array<char, std::max(limitedFooter.fixedSize() + intBound, relationLetFooter.size())> text_;
    std::size_t size_;
};

// In line, so that the record of the vertex line stays in registers. When
// vertexLine is not null and the vertex filter is one line, it is recorded there.
[[nodiscard, gnu::always_inline]] inline Cursor writeTraversal(
    Cursor out, Direction direction, const QueryRelationStruct& relation, std::int64_t relationIndex,
    std::int64_t start, std::span<const QueryConstraintStruct> vertexFilter, const TraversalFooter& footer,
    CollectionNameWriter& names, VertexLine* vertexLine = nullptr) {
    const auto edges = [&](Cursor& text) { names.write(text, relation.Type); };
    if (direction == Direction::outbound) {
        fill<outboundHeader>(out, relationIndex, start, relation.Depth.Min, relation.Depth.Max, edges);
    } else {
        fill<inboundHeader>(out, relationIndex, start, relation.Depth.Min, relation.Depth.Max, edges);
    }
    // Two FILTER statements: the vertex reached, then every edge of the path.
    const char* const vertexFilterStart = out.position();
    out = createConstraintStatements(out, vertexFilter, 'v', false);
    if (vertexLine != nullptr && vertexFilter.size() == 1) {
        *vertexLine = {relation.EntityTo, {vertexFilterStart, out.position()}};
    }
    out = createConstraintStatements(out, relation.Constraints, 'p', true);
    out.append(footer.text());
    return out;
}

// The part of a traversal block's bound that is the same for every relation
// of a record: the templates, and the lengths of the two indices (or more).
std::size_t traversalFixedBound(std::size_t relationIndexLength, std::size_t startIndexLength, std::int64_t limit) {
    const std::size_t footer =
        limit != -1 ? limitedFooter.fixedSize() + decimalLength(limit) : relationLetFooter.size();
    return std::max(outboundHeader.fixedSize(), inboundHeader.fixedSize()) + relationIndexLength + startIndexLength +
           footer;
}

// With fixedBound from traversalFixedBound.
[[gnu::always_inline]] inline std::size_t traversalBound(const QueryRelationStruct& relation, std::span<const QueryConstraintStruct> vertexFilter,
                           std::size_t fixedBound) {
    return fixedBound + decimalLength(relation.Depth.Min) + decimalLength(relation.Depth.Max) +
           nameBound(relation.Type) + constraintStatementsBound(vertexFilter) +
           constraintStatementsBound(relation.Constraints);
}

// ---------------------------------------------------------------------------
// The console line for a relation with neither end

constexpr std::string_view relationOnlyNotice = "Relation-only queries are currently not supported\n";

// Rare, and kept out of the loop that writes the blocks.
[[gnu::cold, gnu::noinline]] void noticeRelationOnly(const NoticeSink& notice) {
    if (notice) {
        notice(relationOnlyNotice.substr(0, relationOnlyNotice.size() - 1));
    } else {
        std::fwrite(relationOnlyNotice.data(), 1, relationOnlyNotice.size(), stdout);
    }
}

// ---------------------------------------------------------------------------
// The WITH line: collections that traversals reach but never start from.

constexpr Template withFirst{"WITH %"};
constexpr Template withNext{", %"};
constexpr std::string_view withEnd = "\n";

// A hash of collection names, eight bytes a step: each step multiplies in
// one word of the name (the tail as its last eight bytes, overlapping; a
// short name as its bytes), and the last step folds the high half down.
struct NameHash {
    std::size_t operator()(std::string_view name) const {
        constexpr std::uint64_t odd = 0x9E3779B97F4A7C15;
        std::uint64_t hash = name.size() * odd;
        const char* at = name.data();
        std::size_t n = name.size();
        std::uint64_t word = 0;
        if (n < 8) {
            for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
        } else {
            for (; n > 8; at += 8, n -= 8) {
                std::memcpy(&word, at, 8);
                hash = (hash ^ word) * odd;
            }
            std::memcpy(&word, at + n - 8, 8);
        }
        hash = (hash ^ word) * odd;
        return static_cast<std::size_t>(hash ^ (hash >> 32));
    }
};

// The collections that the WITH line is decided from, in the order of their
// first entry, each marked when a traversal starts there. The names are views into
// the record. The few names of ordinary records are kept in place and
// scanned, so that a conversion allocates nothing but its text; beyond
// those, the names go to the heap and are hashed.
class CollectionSets {
public:
    // Inlined into both loops that add: most calls scan a few names.
    [[gnu::always_inline]] void add(std::string_view name, bool included) {
        if (many_) {
            addToMany(name, included);
            return;
        }
        const std::span<Collection> known = std::span(few_).first(count_);
        const auto found = std::ranges::find(known, name, &Collection::name);
        if (found != known.end()) {
            found->included |= included;
        } else if (count_ < few_.size()) {
            few_[count_++] = {name.data(), name.size(), included};
        } else {
            many_ = std::make_unique<Many>(known);
            addToMany(name, included);
        }
    }

    [[nodiscard]] Cursor createWithLine(Cursor out) const {
        bool first = true;
        for (const Collection& collection : collections()) {
            if (collection.included) continue;
            if (first) {
                fill<withFirst>(out, CollectionName{collection.name()});
                first = false;
            } else {
                fill<withNext>(out, CollectionName{collection.name()});
            }
        }
        if (!first) out.append(withEnd);
        return out;
    }

    [[nodiscard]] std::size_t withLineBound() const {
        std::size_t bound = withFirst.fixedSize() + withEnd.size();
        for (const Collection& collection : collections()) {
            if (!collection.included) bound += withNext.fixedSize() + nameBound(collection.name());
        }
        return bound;
    }

private:
    // Without member initialisers, so that the unused places of few_ cost nothing.
    struct Collection {
        const char* data;
        std::size_t size;
        bool included;  // a traversal starts at this collection

        [[nodiscard]] std::string_view name() const { return {data, size}; }
    };
    // The names beyond the first few, with an index from name to position.
    struct Many {
        explicit Many(std::span<const Collection> few) : collections(few.begin(), few.end()) {
            for (std::size_t i = 0; i < collections.size(); ++i) positions.emplace(collections[i].name(), i);
        }
        std::vector<Collection> collections;
        std::unordered_map<std::string_view, std::size_t, NameHash> positions;
    };

    [[gnu::noinline]] void addToMany(std::string_view name, bool included) {
        const auto [position, inserted] = many_->positions.try_emplace(name, many_->collections.size());
        if (inserted) {
            many_->collections.push_back({name.data(), name.size(), included});
        } else {
            many_->collections[position->second].included |= included;
        }
    }

    [[nodiscard]] std::span<const Collection> collections() const {
        if (many_) return many_->collections;
        return std::span(few_).first(count_);
    }

    std::array<Collection, 16> few_;
    std::size_t count_ = 0;
    std::unique_ptr<Many> many_;  // once there are more names than few_ holds
};

// ---------------------------------------------------------------------------
// The closing union

constexpr std::string_view nodeUnionOpen = "\nLET nodes = first(RETURN UNION_DISTINCT(";
constexpr Template relationVertices{"flatten(r%[**].vertices), "};
constexpr Template nodeVertices{"n%,"};
// The vertex union's close and the edge union's open, one piece.
constexpr std::string_view edgeUnionOpen = "[],[]))\nLET edges = first(RETURN UNION_DISTINCT(";
constexpr Template relationEdges{"flatten(r%[**].edges), "};
// The edge union's close and the result.
constexpr std::string_view resultReturn = "[],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }";

constexpr std::size_t unionFixedSize = nodeUnionOpen.size() + edgeUnionOpen.size() + resultReturn.size();

// With indexLength the length of the relation's index, or more.
std::size_t relationUnionBound(std::size_t indexLength) {
    return relationVertices.fixedSize() + relationEdges.fixedSize() + 2 * indexLength;
}

// ---------------------------------------------------------------------------
// The aggregate line

constexpr Template pathCount{"RETURN LENGTH (unique(r0[*]%))"};
constexpr Template pathAggregate{"RETURN % (r0[*]%)"};
constexpr Template elementCount{"RETURN LENGTH (n%)"};
constexpr Template elementAttributeCount{"RETURN LENGTH (unique(n%[*].%))"};
constexpr Template elementAttributeAggregate{"RETURN % (n%[*].%)"};

// The path suffixes of the path form.
constexpr std::string_view firstVertex = ".vertices[0]";
constexpr Template vertexAtDepth{".vertices[%]"};
constexpr std::string_view allEdges = ".edges[**]";
constexpr Template attributeStep{".%"};

std::size_t modifierReturnBound(const IncomingQueryJSON& JSONQuery) {
    const QueryModifierStruct& modifier = JSONQuery.Modifiers.front();
    const std::string* attribute = modifierAttribute(JSONQuery, modifier);
    std::size_t bound = std::max({pathCount.fixedSize(), pathAggregate.fixedSize(), elementCount.fixedSize(),
                                  elementAttributeCount.fixedSize(), elementAttributeAggregate.fixedSize()}) +
                        decimalLength(modifier.SelectedTypeID) + nameBound(modifier.Type);
    if (attribute != nullptr) bound += attributeStep.fixedSize() + nameBound(*attribute);
    if (isPathForm(JSONQuery)) {
        bound += std::max({firstVertex.size(), allEdges.size(),
                           vertexAtDepth.fixedSize() + decimalLength(JSONQuery.Relations.front().Depth.Max)});
    }
    return bound;
}

// ---------------------------------------------------------------------------
// Working state of one conversion

// What the conversion knows about each entity, one byte an entity.
enum EntityFlag : std::uint8_t {
    inNodeSet = 1,        // some relation names it as start or end
    blockCounted = 2,     // its node block is in the size bound
    blockWritten = 4,     // its node block is in the text
    inNodeUnion = 8,      // its variable is in the vertex union
    startCollection = 16, // its collection counts as a start for the WITH line
};

// The flags of a record's entities: on the stack for ordinary records, so
// that a conversion allocates nothing but its text, on the heap for larger ones.
class EntityFlags {
public:
    explicit EntityFlags(std::size_t count)
        : heap_(count > stack_.size() ? std::make_unique<std::uint8_t[]>(count) : nullptr),
          flags_(heap_ ? heap_.get() : stack_.data()) {
        if (heap_) return;
        // The first few flags cleared in a few stores, without a call.
        std::memset(stack_.data(), 0, fewEntities);
        if (count > fewEntities) std::memset(stack_.data() + fewEntities, 0, count - fewEntities);
    }

    std::uint8_t& operator[](std::int64_t index) { return flags_[at(index)]; }

    // Whether some returned entity is touched by no relation, so that it
    // has a block of its own: most records with relations have none, and
    // then the loops over the returned entities that write are skipped.
    bool returnsLoneEntity = false;

private:
    static constexpr std::size_t fewEntities = 32;
    std::array<std::uint8_t, 512> stack_;
    std::unique_ptr<std::uint8_t[]> heap_;  // zeroed by make_unique
    std::uint8_t* flags_;
};

void appendQuery(std::string& out, std::size_t bound, const entity::IncomingQueryJSON& JSONQuery,
                 const NoticeSink& notice, EntityFlags& flags, const CollectionSets* collections);

}  // namespace

// ---------------------------------------------------------------------------

// Flattened: every call it makes into this file's builders and into the
// string's room-making is in line, which spares the calls' register saves and
// argument passing that weigh on small records (one attribute 780 -> 724
// instructions), at the price of a larger function.
[[gnu::flatten]] std::expected<std::string, errors::Error> Service::ConvertQuery(
    entity::IncomingQueryJSON& JSONQuery) const {
    if (const std::optional<std::string_view> message = findReferenceError(JSONQuery)) {
        return std::unexpected(errors::New(*message));
    }
    // With an aggregate, every traversal counts all its paths.
    if (!JSONQuery.Modifiers.empty()) JSONQuery.Limit = -1;
    std::expected<std::string, errors::Error> text;  // written where the caller receives it
    createQuery(*text, JSONQuery, notice_);
    return text;
}

void createQuery(std::string& out, const entity::IncomingQueryJSON& JSONQuery, const NoticeSink& notice) {
    const std::vector<QueryEntityStruct>& entities = JSONQuery.Entities;
    const std::vector<QueryRelationStruct>& relations = JSONQuery.Relations;
    const std::int64_t limit = JSONQuery.Limit;
    const bool aggregate = !JSONQuery.Modifiers.empty();
    EntityFlags flags(entities.size());

    // Every index is below the size of its list, so the length of that size
    // bounds the length of each index: measured once, not for every block.
    const std::size_t entityIndexLength = decimalLength(static_cast<std::int64_t>(entities.size()));
    const std::size_t relationIndexLength = decimalLength(static_cast<std::int64_t>(relations.size()));
    const std::size_t traversalFixed =
        relations.empty() ? 0
                          : traversalFixedBound(relationIndexLength, entityIndexLength, limit) +
                                (aggregate ? 0 : relationUnionBound(relationIndexLength));

    // First pass: each entity's inNodeSet and startCollection flags, and an
    // upper bound of the text, so that it is reserved once.
    std::size_t bound = 0;
    for (const QueryRelationStruct& relation : relations) {
        const std::int64_t from = relation.EntityFrom;
        const std::int64_t to = relation.EntityTo;
        // For the WITH line only -1 counts as no start: the end of a relation
        // that starts below -1 counts neither way there.
        if (from >= 0) flags[from] |= inNodeSet | startCollection;
        if (to >= 0) flags[to] |= from == -1 ? inNodeSet | startCollection : inNodeSet;

        const std::int64_t start = traversalStart(relation);
        if (start < 0) continue;
        if (!(flags[start] & blockCounted)) {
            flags[start] |= blockCounted;
            bound += nodeLetBound(entities[at(start)], entityIndexLength);
        }
        bound += traversalBound(relation, vertexConstraints(relation, entities), traversalFixed);
    }

    for (const std::int64_t index : JSONQuery.Return.Entities) {
        if (flags[index] & (inNodeSet | blockCounted)) continue;
        flags[index] |= blockCounted;
        flags.returnsLoneEntity = true;
        bound += nodeLetBound(entities[at(index)], entityIndexLength) + nodeVertices.fixedSize() + entityIndexLength;
    }
    bound += aggregate ? modifierReturnBound(JSONQuery) : unionFixedSize;

    // The WITH line names the collections of outbound ends that are no
    // start's collection. Most records have none: only an end entity that is
    // no start itself, of another collection than its relation's start, has
    // its collection looked up among the starts' collections.
    const auto needsLookup = [&](const QueryRelationStruct& relation) {
        return relation.EntityFrom >= 0 && relation.EntityTo >= 0 && !(flags[relation.EntityTo] & startCollection) &&
               !sameText(entities[at(relation.EntityTo)].Type, entities[at(relation.EntityFrom)].Type);
    };
    const auto firstLookup = std::ranges::find_if(relations, needsLookup);
    if (firstLookup == relations.end()) {
        appendQuery(out, bound, JSONQuery, notice, flags, nullptr);
        return;
    }
    CollectionSets collections;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (flags[static_cast<std::int64_t>(i)] & startCollection) collections.add(entities[i].Type, true);
    }
    for (auto relation = firstLookup; relation != relations.end(); ++relation) {
        if (needsLookup(*relation)) collections.add(entities[at(relation->EntityTo)].Type, false);
    }
    appendQuery(out, bound + collections.withLineBound(), JSONQuery, notice, flags, &collections);
}

namespace {

// Each relation in order: the node block it starts from, written once and
// reused by later relations, then its traversal. Returns whether every
// relation got a traversal block.
bool writeRelationBlocks(Cursor& text, const entity::IncomingQueryJSON& JSONQuery, const NoticeSink& notice,
                         EntityFlags& flags, CollectionNameWriter& vertexCollections) {
    const std::vector<QueryEntityStruct>& entities = JSONQuery.Entities;
    const std::vector<QueryRelationStruct>& relations = JSONQuery.Relations;
    const TraversalFooter footer(JSONQuery.Limit);
    CollectionNameWriter edgeCollections;
    Cursor out = text;
    VertexLine lastVertexLine;
    bool everyRelationHasBlock = true;
    for (std::size_t i = 0; i < relations.size(); ++i) {
        const QueryRelationStruct& relation = relations[i];
        const std::int64_t start = traversalStart(relation);
        if (start < 0) {
            noticeRelationOnly(notice);
            everyRelationHasBlock = false;
            continue;
        }
        if (!(flags[start] & blockWritten)) {
            flags[start] |= blockWritten;
            const std::string_view vertexLine = start == lastVertexLine.entity ? lastVertexLine.text : "";
            out = writeNodeLet(out, entities[at(start)], start, vertexCollections, vertexLine);
        }
        const auto index = static_cast<std::int64_t>(i);
        if (relation.EntityFrom >= 0) {
            out = writeTraversal(out, Direction::outbound, relation, index, start,
                                 vertexConstraints(relation, entities), footer, edgeCollections, &lastVertexLine);
        } else {
            out = writeTraversal(out, Direction::inbound, relation, index, start, {}, footer, edgeCollections);
        }
    }
    text = out;
    return everyRelationHasBlock;
}

// The text of a checked record, after the first pass of createQuery has set
// each entity's inNodeSet flag and found the WITH line's collections, if any.
[[nodiscard]] Cursor writeQuery(Cursor out, const entity::IncomingQueryJSON& JSONQuery, const NoticeSink& notice,
                                EntityFlags& flags, const CollectionSets* collections) {
    const std::vector<QueryEntityStruct>& entities = JSONQuery.Entities;
    const std::vector<QueryRelationStruct>& relations = JSONQuery.Relations;
    CollectionNameWriter vertexCollections;

    if (collections != nullptr) out = collections->createWithLine(out);
    const bool everyRelationHasBlock =
        relations.empty() || writeRelationBlocks(out, JSONQuery, notice, flags, vertexCollections);

    // Returned entities that no relation touches, each once.
    if (flags.returnsLoneEntity) {
        for (const std::int64_t index : JSONQuery.Return.Entities) {
            if (flags[index] & (inNodeSet | blockWritten)) continue;
            flags[index] |= blockWritten;
            out = writeNodeLet(out, entities[at(index)], index, vertexCollections);
        }
    }

    if (!JSONQuery.Modifiers.empty()) {
        out = createModifierReturn(out, JSONQuery);
    } else {
        // The unions name the relations that have a block, without reading
        // the relations again when all have one.
        const auto hasBlock = [&](const QueryRelationStruct& relation) {
            return everyRelationHasBlock || traversalStart(relation) >= 0;
        };
        out.append(nodeUnionOpen);
        for (std::int64_t i = 0; const QueryRelationStruct& relation : relations) {
            if (hasBlock(relation)) fill<relationVertices>(out, i);
            ++i;
        }
        if (flags.returnsLoneEntity) {
            for (const std::int64_t index : JSONQuery.Return.Entities) {
                if (flags[index] & (inNodeSet | inNodeUnion)) continue;
                flags[index] |= inNodeUnion;
                fill<nodeVertices>(out, index);
            }
        }
        out.append(edgeUnionOpen);
        for (std::int64_t i = 0; const QueryRelationStruct& relation : relations) {
            if (hasBlock(relation)) fill<relationEdges>(out, i);
            ++i;
        }
        out.append(resultReturn);
    }
    return out;
}

// Appends the text of a checked record, which takes at most bound characters.
void appendQuery(std::string& out, std::size_t bound, const entity::IncomingQueryJSON& JSONQuery,
                 const NoticeSink& notice, EntityFlags& flags, const CollectionSets* collections) {
    appendWithin(out, bound, [&](Cursor& text) {
        [[maybe_unused]] const char* begin = text.position();
        text = writeQuery(text, JSONQuery, notice, flags, collections);
        assert(static_cast<std::size_t>(text.position() - begin) <= bound && "the reserved room holds the whole text");
    });
}

}  // namespace

Cursor createModifierReturn(Cursor out, const entity::IncomingQueryJSON& JSONQuery) {
    if (JSONQuery.Modifiers.empty()) return out;
    const QueryModifierStruct& modifier = JSONQuery.Modifiers.front();
    const std::string* attribute = modifierAttribute(JSONQuery, modifier);
    const bool count = modifier.Type == "COUNT";
    const CollectionName function{modifier.Type};

    if (isPathForm(JSONQuery)) {
        const QueryRelationStruct& first = JSONQuery.Relations.front();
        const auto path = [&](Cursor& text) {
            if (modifier.SelectedType != "entity") {
                text.append(allEdges);
            } else if (modifier.SelectedTypeID == first.EntityFrom) {
                text.append(firstVertex);
            } else {
                fill<vertexAtDepth>(text, first.Depth.Max);
            }
            if (attribute != nullptr) fill<attributeStep>(text, AttributeName{*attribute});
        };
        if (count) {
            fill<pathCount>(out, path);
        } else {
            fill<pathAggregate>(out, function, path);
        }
        return out;
    }

    // The whole element is counted whatever the aggregate's name.
    if (attribute == nullptr) {
        fill<elementCount>(out, modifier.SelectedTypeID);
    } else if (count) {
        fill<elementAttributeCount>(out, modifier.SelectedTypeID, AttributeName{*attribute});
    } else {
        fill<elementAttributeAggregate>(out, function, modifier.SelectedTypeID, AttributeName{*attribute});
    }
    return out;
}

// The builders appending to a string make room for their bound first.

void createNodeLet(std::string& out, const entity::QueryEntityStruct& node, std::int64_t index) {
    appendWithin(out, nodeLetBound(node, decimalLength(index)), [&](Cursor& text) {
        CollectionNameWriter names;
        text = writeNodeLet(text, node, index, names);
    });
}

void createRelationLetWithFromEntity(std::string& out, const entity::QueryRelationStruct& relation,
                                     std::int64_t relationIndex,
                                     std::span<const entity::QueryEntityStruct> entities,
                                     std::int64_t limit) {
    const std::span<const QueryConstraintStruct> vertexFilter = vertexConstraints(relation, entities);
    const std::size_t fixedBound =
        traversalFixedBound(decimalLength(relationIndex), decimalLength(relation.EntityFrom), limit);
    const std::size_t bound = traversalBound(relation, vertexFilter, fixedBound);
    appendWithin(out, bound, [&](Cursor& text) {
        CollectionNameWriter names;
        text = writeTraversal(text, Direction::outbound, relation, relationIndex, relation.EntityFrom, vertexFilter,
                       TraversalFooter(limit), names);
    });
}

void createRelationLetWithOnlyToEntity(std::string& out, const entity::QueryRelationStruct& relation,
                                       std::int64_t relationIndex,
                                       std::span<const entity::QueryEntityStruct> /*entities*/,
                                       std::int64_t limit) {
    const std::size_t fixedBound =
        traversalFixedBound(decimalLength(relationIndex), decimalLength(relation.EntityTo), limit);
    const std::size_t bound = traversalBound(relation, {}, fixedBound);
    appendWithin(out, bound, [&](Cursor& text) {
        CollectionNameWriter names;
        text = writeTraversal(text, Direction::inbound, relation, relationIndex, relation.EntityTo, {}, TraversalFooter(limit),
                       names);
    });
}

void createModifierReturn(std::string& out, const entity::IncomingQueryJSON& JSONQuery) {
    if (JSONQuery.Modifiers.empty()) return;
    appendWithin(out, modifierReturnBound(JSONQuery), [&](Cursor& text) { text = createModifierReturn(text, JSONQuery); });
}

}  // namespace query2aql::aql
