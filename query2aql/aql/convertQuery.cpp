// ConvertQuery: the reference checks, then the assembly of the query text
// from its blocks.
//
// Entity i is bound to the variable n<i> and relation i to r<i>. The text is
// the WITH line, the node and traversal blocks of every relation, the blocks
// of returned entities that no relation touches, and the closing union or the
// aggregate line. The blocks are written by one function template, run once
// to measure and once to write (aqlText.h); the measuring pass also plans
// the text (which entity a relation touches, which relation has no end, which
// collections the WITH line names).
#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/bindText.h"
#include "query2aql/aql/detail/createConstraints.h"
#include "query2aql/aql/detail/nameList.h"
#include "query2aql/aql/queryConverter.h"

namespace query2aql::aql {
namespace {

using namespace detail;
using entity::IncomingQueryJSON;
using entity::QueryConstraintStruct;
using entity::QueryEntityStruct;
using entity::QueryModifierStruct;
using entity::QueryRelationStruct;

// ---------------------------------------------------------------------------
// Reference checks

// The message of each reference check; callers compare with them.
constexpr std::string_view entityInReturnError = "non-existing entity referenced in return";
// The misspelling is part of the message.
constexpr std::string_view entityInRelationError = "non-exisiting entity referenced in relation";
constexpr std::string_view relationInReturnError = "non-existing relation referenced in return";
constexpr std::string_view attributeInModifierError = "non-existing attribute referenced in modifier";
constexpr std::string_view relationInModifierError = "non-existing relation referenced in modifier";
constexpr std::string_view entityInModifierError = "non-existing entity referenced in modifier";
constexpr std::string_view collectionClashError = "collection name clashes with a query variable";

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
const std::string* modifierAttribute(const IncomingQueryJSON& JSONQuery, const QueryModifierStruct& modifier) {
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

// Where an entity lies on each path of r0: at its start, where the traversal
// of relation 0 begins (EntityFrom, or EntityTo when EntityFrom is negative);
// at its end, EntityTo of an outbound traversal; or on neither.
enum class PathVertex { First, Last, None };

PathVertex pathVertex(const QueryRelationStruct& first, std::int64_t entity) {
    if (entity == (first.EntityFrom >= 0 ? first.EntityFrom : first.EntityTo)) return PathVertex::First;
    if (first.EntityFrom >= 0 && first.EntityTo >= 0 && entity == first.EntityTo) return PathVertex::Last;
    return PathVertex::None;
}

// Whether the conversion writes the node block n<index>: relation starts,
// inbound relation ends, and returned entities that no relation touches get one.
bool writesNodeBlock(const IncomingQueryJSON& JSONQuery, std::int64_t index) {
    if (!inRange(index, JSONQuery.Entities.size())) return false;
    bool touched = false;
    for (const QueryRelationStruct& relation : JSONQuery.Relations) {
        if (relation.EntityFrom == index || (relation.EntityFrom < 0 && relation.EntityTo == index)) return true;
        touched = touched || relation.EntityTo == index;
    }
    return !touched && std::ranges::find(JSONQuery.Return.Entities, index) != JSONQuery.Return.Entities.end();
}

// A refused record's error: its kind and message, and its place, the key
// path in the document, with the index found there and the size of the list
// it was checked against for a reference error. Kept out of line and cold,
// with the path made inside: taken into the flattened conversion, the error
// paths would double its object code for 0.1% of decode+convert
// (DecodeConvert/Cases in bench/conversionBench.cpp).
[[gnu::cold, gnu::noinline]] std::optional<errors::Error> refusal(errors::Kind kind, std::string_view message,
                                                                  std::string_view path,
                                                                  std::optional<std::int64_t> index = std::nullopt,
                                                                  std::optional<std::size_t> count = std::nullopt) {
    errors::Place place;
    place.Path = path;
    place.Index = index;
    place.Count = count;
    return errors::Error{kind, std::string(message), std::move(place)};
}

// The same for the item `item` of the list at `list`, or for its `field`.
[[gnu::cold, gnu::noinline]] std::optional<errors::Error> itemRefusal(errors::Kind kind, std::string_view message,
                                                       std::string_view list, std::size_t item,
                                                       std::string_view field = {},
                                                       std::optional<std::int64_t> index = std::nullopt,
                                                       std::optional<std::size_t> count = std::nullopt) {
    std::string path(list);
    path += '[';
    path += std::to_string(item);
    path += ']';
    if (!field.empty()) {
        path += '.';
        path += field;
    }
    return refusal(kind, message, path, index, count);
}

// The first modifier's references: the attribute, relation and entity it
// names must be in the text.
std::optional<errors::Error> findModifierError(const IncomingQueryJSON& JSONQuery) {
    using errors::Kind;
    const std::size_t entityCount = JSONQuery.Entities.size();
    const std::size_t relationCount = JSONQuery.Relations.size();
    const QueryModifierStruct& modifier = JSONQuery.Modifiers.front();
    const bool selectsEntity = modifier.SelectedType == "entity";
    const std::size_t selectable = selectsEntity ? entityCount : relationCount;
    if (modifier.AttributeIndex != -1 && modifierAttribute(JSONQuery, modifier) == nullptr) {
        // The attribute is looked for in the selected entity or relation, if it exists.
        if (!inRange(modifier.SelectedTypeID, selectable)) {
            return refusal(Kind::AttributeInModifier, attributeInModifierError, "modifiers[0].selectedTypeId",
                           modifier.SelectedTypeID, selectable);
        }
        const std::size_t constraints =
            selectsEntity ? JSONQuery.Entities[at(modifier.SelectedTypeID)].Constraints.size()
                          : JSONQuery.Relations[at(modifier.SelectedTypeID)].Constraints.size();
        return refusal(Kind::AttributeInModifier, attributeInModifierError, "modifiers[0].attributeIndex",
                           modifier.AttributeIndex, constraints);
    }
    if (isPathForm(JSONQuery)) {
        const QueryRelationStruct& first = JSONQuery.Relations.front();
        if (first.EntityFrom < 0 && first.EntityTo < 0) {
            return refusal(Kind::RelationInModifier, relationInModifierError, "relations[0]");
        }
        if (selectsEntity && pathVertex(first, modifier.SelectedTypeID) == PathVertex::None) {
            return refusal(Kind::EntityInModifier, entityInModifierError, "modifiers[0].selectedTypeId",
                           modifier.SelectedTypeID, entityCount);
        }
    } else if (!writesNodeBlock(JSONQuery, modifier.SelectedTypeID)) {
        return refusal(Kind::EntityInModifier, entityInModifierError, "modifiers[0].selectedTypeId",
                           modifier.SelectedTypeID, entityCount);
    }
    return std::nullopt;
}

// The first index of the record that points nowhere, as its error.
// Returned entities, relation ends and returned relations are checked in this
// order; then the first modifier must name an attribute, relation and entity
// that the text will hold.
std::optional<errors::Error> findReferenceError(const IncomingQueryJSON& JSONQuery) {
    using errors::Kind;
    const std::size_t entityCount = JSONQuery.Entities.size();
    const std::size_t relationCount = JSONQuery.Relations.size();
    const auto largestEntityID = static_cast<std::int64_t>(entityCount) - 1;

    for (std::size_t i = 0; i < JSONQuery.Return.Entities.size(); ++i) {
        const std::int64_t index = JSONQuery.Return.Entities[i];
        if (!inRange(index, entityCount)) {
            return itemRefusal(Kind::EntityInReturn, entityInReturnError, "return.entities", i, {}, index, entityCount);
        }
    }
    // Only the upper end: a negative end means that the relation has no such entity.
    for (std::size_t i = 0; i < relationCount; ++i) {
        const QueryRelationStruct& relation = JSONQuery.Relations[i];
        if (relation.EntityFrom > largestEntityID) {
            return itemRefusal(Kind::EntityInRelation, entityInRelationError, "relations", i, "entityFrom",
                               relation.EntityFrom, entityCount);
        }
        if (relation.EntityTo > largestEntityID) {
            return itemRefusal(Kind::EntityInRelation, entityInRelationError, "relations", i, "entityTo",
                               relation.EntityTo, entityCount);
        }
    }
    for (std::size_t i = 0; i < JSONQuery.Return.Relations.size(); ++i) {
        const std::int64_t index = JSONQuery.Return.Relations[i];
        if (!inRange(index, relationCount)) {
            return itemRefusal(Kind::RelationInReturn, relationInReturnError, "return.relations", i, {}, index,
                               relationCount);
        }
    }

    if (JSONQuery.Modifiers.empty()) return std::nullopt;
    return findModifierError(JSONQuery);
}


// ---------------------------------------------------------------------------
// Node blocks

constexpr Template nodeHeader{"LET n% = (\n\tFOR x IN % \n"};
constexpr std::string_view nodeFooter = "\tRETURN x\n)\n";

// The node block of entity `index`. Its vertexLine, when there is one, is
// its entity's one constraint line, which a traversal's vertex filter has
// just written for v: it is copied for x instead of being written again
// (Convert/Chain, Bind/Chain). The measuring pass never has one.
template <Sink Out>
[[nodiscard]] Out writeNodeBlock(Out out, const QueryEntityStruct& node, std::int64_t index,
                                 const CopiedEntityLine* vertexLine = nullptr) {
    fill<nodeHeader>(out, Index{index}, Collection{node.Type});
    if (vertexLine == nullptr) {
        put(out, ConstraintLines{node.Constraints, 'x', ConstraintLines::Form::Entity});
    } else {
        put(out, *vertexLine);
    }
    put(out, nodeFooter);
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
constexpr std::string_view traversalFooter = "RETURN DISTINCT p )\n";

// The entity a relation's traversal starts from, or -1 for a relation with
// neither end. Every negative end counts as none here.
std::int64_t traversalStart(const QueryRelationStruct& relation) {
    if (relation.EntityFrom >= 0) return relation.EntityFrom;
    if (relation.EntityTo >= 0) return relation.EntityTo;
    return -1;
}

// The end of every traversal block of a record, its LIMIT line included:
// written once, then copied into each block (Convert/Chain).
class TraversalFooter {
public:
    explicit TraversalFooter(std::int64_t limit) {
        Cursor text(text_.data());
        if (limit != -1) {
            fill<limitedFooter>(text, limit);
        } else {
            text.append(traversalFooter);
        }
        size_ = static_cast<std::size_t>(text.position() - text_.data());
    }

    [[nodiscard]] std::string_view text() const { return {text_.data(), size_}; }

private:
    std::array<char, std::max(limitedFooter.fixedSize() + decimalLength(INT64_MIN), traversalFooter.size())> text_;
    std::size_t size_;
};

// The vertex filter of the last traversal written, when it is one line, and
// the entity it filters. In a chain the node block of that entity comes next,
// and copies the line.
struct VertexLine {
    std::int64_t entity = -1;
    CopiedEntityLine copy = {};
};

// An outbound traversal's vertex filter: the end entity's constraints on v,
// recorded as the last vertex line when they are one; in bind mode with the
// JSON value its parameter stands for.
struct VertexFilter {
    ConstraintLines lines;
    std::int64_t entity;
    VertexLine* last;
};
template <Sink Out>
void put(Out& out, const VertexFilter& filter) {
    if constexpr (Writing<Out>) {
        const char* const start = out.position();
        put(out, filter.lines);
        if (filter.lines.constraints.size() != 1) return;
        *filter.last = {filter.entity, {{start, out.position()}, 'x'}};
        if constexpr (std::same_as<Out, BindCursor>) filter.last->copy.boundValue = out.variables().lastValue();
    } else {
        put(out, filter.lines);
    }
}

// The traversal block of relation `index` from its start entity: OUTBOUND from
// EntityFrom, filtering the vertices by the end entity's constraints when
// EntityTo is set, or INBOUND from EntityTo.
template <Sink Out>
[[nodiscard]] Out writeTraversal(Out out, const QueryRelationStruct& relation, std::int64_t index,
                                 std::span<const QueryEntityStruct> entities, const TraversalFooter& footer,
                                 VertexLine& vertexLine) {
    const std::int64_t start = traversalStart(relation);
    const Collection edges{relation.Type};
    if (relation.EntityFrom >= 0) {
        fill<outboundHeader>(out, Index{index}, Index{start}, relation.Depth.Min, relation.Depth.Max, edges);
        // Two FILTER statements: the vertex reached, then every edge of the path.
        if (relation.EntityTo >= 0) {
            const ConstraintLines lines{entities[at(relation.EntityTo)].Constraints, 'v', ConstraintLines::Form::Entity};
            put(out, VertexFilter{lines, relation.EntityTo, &vertexLine});
        }
    } else {
        fill<inboundHeader>(out, Index{index}, Index{start}, relation.Depth.Min, relation.Depth.Max, edges);
    }
    put(out, ConstraintLines{relation.Constraints, 'p', ConstraintLines::Form::Path});
    put(out, footer.text());
    return out;
}

// ---------------------------------------------------------------------------
// The console line for a relation with neither end

constexpr std::string_view relationOnlyNotice = "Relation-only queries are currently not supported\n";

void noticeRelationOnly(const NoticeSink& notice) {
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

// The collections that the WITH line is decided from, in the order of their
// first entry, each marked when a traversal starts there.
using CollectionSets = NameList<bool>;

// The WITH line of the collections that no traversal starts from, if any.
template <Sink Out>
[[nodiscard]] Out writeWithLine(Out out, const CollectionSets& collections) {
    bool first = true;
    for (const CollectionSets::Entry& collection : collections.entries()) {
        if (collection.value) continue;
        if (first) {
            fill<withFirst>(out, Collection{collection.name()});
            first = false;
        } else {
            fill<withNext>(out, Collection{collection.name()});
        }
    }
    if (!first) put(out, withEnd);
    return out;
}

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

// ---------------------------------------------------------------------------
// The aggregate line

constexpr Template pathCount{"RETURN LENGTH (unique(r0[*]%))"};
constexpr Template pathAggregate{"RETURN % (r0[*]%)"};
constexpr Template elementCount{"RETURN LENGTH (n%)"};
constexpr Template elementAttributeCount{"RETURN LENGTH (unique(n%[*].%))"};
constexpr Template elementAttributeAggregate{"RETURN % (n%[*].%)"};

// The path suffixes of the path form: the vertex at a path's start, the one
// at its end whatever its length, and every edge.
constexpr std::string_view firstVertex = ".vertices[0]";
constexpr std::string_view lastVertex = ".vertices[-1]";
constexpr std::string_view allEdges = ".edges[**]";
constexpr Template attributeStep{".%"};

// The aggregate RETURN line of the record's first modifier, without a line feed.
template <Sink Out>
[[nodiscard]] Out writeAggregate(Out out, const IncomingQueryJSON& JSONQuery) {
    const QueryModifierStruct& modifier = JSONQuery.Modifiers.front();
    const std::string* attribute = modifierAttribute(JSONQuery, modifier);
    const bool count = modifier.Type == "COUNT";
    const Name function{modifier.Type};

    if (isPathForm(JSONQuery)) {
        const QueryRelationStruct& first = JSONQuery.Relations.front();
        const auto path = [&](Out& text) {
            if (modifier.SelectedType != "entity") {
                put(text, allEdges);
            } else if (pathVertex(first, modifier.SelectedTypeID) == PathVertex::First) {
                put(text, firstVertex);
            } else {
                put(text, lastVertex);
            }
            if (attribute != nullptr) fill<attributeStep>(text, Attribute{*attribute});
        };
        if (count) {
            fill<pathCount>(out, path);
        } else {
            fill<pathAggregate>(out, function, path);
        }
        return out;
    }

    // The whole element is counted whatever the aggregate's name.
    const Index selected{modifier.SelectedTypeID};
    if (attribute == nullptr) {
        fill<elementCount>(out, selected);
    } else if (count) {
        fill<elementAttributeCount>(out, selected, Attribute{*attribute});
    } else {
        fill<elementAttributeAggregate>(out, function, selected, Attribute{*attribute});
    }
    return out;
}

// ---------------------------------------------------------------------------
// The plan of a record

// What the passes know about each entity, one byte an entity.
namespace entityFlag {
constexpr std::uint8_t inNodeSet = 1;        // some relation names it as start or end
constexpr std::uint8_t startCollection = 2;  // its collection counts as a start for the WITH line
}  // namespace entityFlag

// The marks a pass leaves on an entity once its node block, and its variable
// in the vertex union, are written: each pass has its own, so that the
// writing pass finds none of the measuring pass's.
template <Sink Out>
struct PassMarks {
    static constexpr bool measuring = Measuring<Out>;
    static constexpr std::uint8_t blockWritten = measuring ? 4 : 16;
    static constexpr std::uint8_t inNodeUnion = measuring ? 8 : 32;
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

private:
    static constexpr std::size_t fewEntities = 32;
    std::array<std::uint8_t, 512> stack_;
    std::unique_ptr<std::uint8_t[]> heap_;  // zeroed by make_unique
    std::uint8_t* flags_;
};

// The variable that a bare collection name would read as, n<k> or r<k>,
// when it is written as the text writes indices.
struct VariableName {
    char letter;
    std::int64_t number;
};

std::optional<VariableName> variableName(std::string_view name) {
    if (name.size() < 2 || (name[0] != 'n' && name[0] != 'r')) return std::nullopt;
    const std::string_view digits = name.substr(1);
    if (!isDigit(digits[0]) || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return VariableName{name[0], number};
}

enum class Mode { Inline, Bind };

// A checked record, and what the measuring pass finds out about it while it
// walks the record: which entities the relations name, which relations have
// no end, whether a returned entity needs a block of its own, and the first
// node block whose collection reads as a variable the text has declared.
template <Mode mode>
struct Plan {
    const IncomingQueryJSON& query;
    // The record's lists as views, whose sizes are read rather than worked
    // out again after each piece written (Convert/<doc> in
    // bench/conversionBench.cpp).
    std::span<const QueryEntityStruct> entities;
    std::span<const QueryRelationStruct> relations;
    std::span<const std::int64_t> returnedEntities;
    EntityFlags& flags;
    const TraversalFooter& footer;
    bool everyRelationHasBlock = true;
    // Whether some returned entity is touched by no relation, so that it has a
    // block of its own: most records with relations have none, and then the
    // writing pass skips the loops over the returned entities.
    bool returnsLoneEntity = false;
    std::size_t relationOnly = 0;
    std::optional<std::int64_t> clash = std::nullopt;
    const CollectionSets* collections = nullptr;  // the WITH line's, when it has one

    // Marks the entities that a relation names.
    void noteEnds(const QueryRelationStruct& relation) {
        const std::int64_t from = relation.EntityFrom;
        const std::int64_t to = relation.EntityTo;
        // For the WITH line only -1 counts as no start: the end of a relation
        // that starts below -1 counts neither way there.
        if (from >= 0) flags[from] |= entityFlag::inNodeSet | entityFlag::startCollection;
        if (to >= 0) flags[to] |= from == -1 ? entityFlag::inNodeSet | entityFlag::startCollection : entityFlag::inNodeSet;
    }

    // Notes a clash of the node block of `entity`, about to be measured after
    // the blocks of the first `relationsBefore` relations. Inline mode only:
    // bind mode names every collection by a parameter.
    void checkClash(std::int64_t entity, std::size_t relationsBefore) {
        if constexpr (mode == Mode::Inline) {
            // Most names begin with another letter: told apart without a call
            // (Convert/Chain in bench/conversionBench.cpp, 25 instructions a block).
            const std::string_view type = entities[at(entity)].Type;
            if (type.empty() || (type[0] != 'n' && type[0] != 'r') || clash) return;
            const std::optional<VariableName> variable = variableName(type);
            if (!variable) return;
            const std::int64_t k = variable->number;
            const bool declared =
                variable->letter == 'n'
                    ? inRange(k, entities.size()) && (flags[k] & PassMarks<Measure>::blockWritten)
                    : inRange(k, relationsBefore) && traversalStart(relations[at(k)]) >= 0;
            if (declared) clash = entity;
        }
    }
};

// Each relation in order: the node block it starts from, written once and
// reused by later relations, then its traversal.
template <Sink Out, Mode mode>
[[nodiscard]] Out writeRelationBlocks(Out out, Plan<mode>& plan) {
    const std::span<const QueryEntityStruct> entities = plan.entities;
    const std::span<const QueryRelationStruct> relations = plan.relations;
    VertexLine lastVertexLine;
    for (std::int64_t index = 0; const QueryRelationStruct& relation : relations) {
        const std::int64_t i = index++;
        if constexpr (Measuring<Out>) plan.noteEnds(relation);
        const std::int64_t start = traversalStart(relation);
        if (start < 0) {
            if constexpr (Measuring<Out>) {
                ++plan.relationOnly;
                plan.everyRelationHasBlock = false;
            }
            continue;
        }
        if (!(plan.flags[start] & PassMarks<Out>::blockWritten)) {
            if constexpr (Measuring<Out>) plan.checkClash(start, at(i));
            plan.flags[start] |= PassMarks<Out>::blockWritten;
            const CopiedEntityLine* vertexLine = start == lastVertexLine.entity ? &lastVertexLine.copy : nullptr;
            out = writeNodeBlock(out, entities[at(start)], start, vertexLine);
        }
        out = writeTraversal(out, relation, i, entities, plan.footer, lastVertexLine);
    }
    return out;
}

// The whole text of a checked record. The measuring pass plans as it goes,
// and leaves out the WITH line, which can be decided only once every
// relation is seen (convert measures it then); the writing pass puts that
// line first.
template <Sink Out, Mode mode>
[[nodiscard]] Out writeQuery(Out out, Plan<mode>& plan) {
    const IncomingQueryJSON& JSONQuery = plan.query;
    const std::span<const QueryRelationStruct> relations = plan.relations;

    if constexpr (Writing<Out>) {
        if (plan.collections != nullptr) out = writeWithLine(out, *plan.collections);
    }
    if (!relations.empty()) out = writeRelationBlocks(out, plan);

    // Returned entities that no relation touches, each once.
    if (Measuring<Out> || plan.returnsLoneEntity) {
        for (const std::int64_t index : plan.returnedEntities) {
            if (plan.flags[index] & (entityFlag::inNodeSet | PassMarks<Out>::blockWritten)) continue;
            if constexpr (Measuring<Out>) {
                plan.returnsLoneEntity = true;
                plan.checkClash(index, relations.size());
            }
            plan.flags[index] |= PassMarks<Out>::blockWritten;
            out = writeNodeBlock(out, plan.entities[at(index)], index);
        }
    }

    if (!JSONQuery.Modifiers.empty()) return writeAggregate(out, JSONQuery);

    // The unions name the relations that have a block, without reading the
    // relations again when all have one.
    const auto hasBlock = [&](const QueryRelationStruct& relation) {
        return plan.everyRelationHasBlock || traversalStart(relation) >= 0;
    };
    put(out, nodeUnionOpen);
    for (std::int64_t i = 0; const QueryRelationStruct& relation : relations) {
        if (hasBlock(relation)) fill<relationVertices>(out, Index{i});
        ++i;
    }
    if (plan.returnsLoneEntity) {
        for (const std::int64_t index : plan.returnedEntities) {
            if (plan.flags[index] & (entityFlag::inNodeSet | PassMarks<Out>::inNodeUnion)) continue;
            plan.flags[index] |= PassMarks<Out>::inNodeUnion;
            fill<nodeVertices>(out, Index{index});
        }
    }
    put(out, edgeUnionOpen);
    for (std::int64_t i = 0; const QueryRelationStruct& relation : relations) {
        if (hasBlock(relation)) fill<relationEdges>(out, Index{i});
        ++i;
    }
    put(out, resultReturn);
    return out;
}

// The writing pass: one function, out of line in the conversion, which is
// otherwise flattened. The writing pass's blocks are left to the compiler,
// which keeps the larger ones out of line: flattened with the rest, the
// small documents take 20-35 instructions more (Convert/<doc> in
// bench/conversionBench.cpp).
template <Mode mode, Writing C>
[[gnu::noinline]] C writeText(C cursor, Plan<mode>& plan) {
    return writeQuery(cursor, plan);
}

// The text of each mode.
template <Mode mode>
using TextOf = std::conditional_t<mode == Mode::Inline, std::string, BoundQuery>;
template <Mode mode>
using MeasureOf = std::conditional_t<mode == Mode::Inline, Measure, BindMeasure>;

// Checks the record's references, then measures it in one pass, which plans
// the text as well, and writes it in a second. A relation with neither end gets no
// block and sends one console line to `notice`, or to standard output when
// `notice` is empty. Inline mode refuses a record whose node block would name
// a collection as a variable the text has declared before it; such a record
// is left as it was, and says nothing.
//
// Flattened, the writing pass kept out of line: the measuring pass is a few
// additions a block, which calls would cost more than, and it is in line in
// the conversion whatever else the compiler weighs (Convert/<doc>,
// Bind/<doc> in bench/conversionBench.cpp).
template <Mode mode>
[[gnu::flatten]] std::expected<TextOf<mode>, errors::Error> convert(IncomingQueryJSON& JSONQuery,
                                                                     const NoticeSink& notice) {
    if (std::optional<errors::Error> error = findReferenceError(JSONQuery)) return std::unexpected(std::move(*error));
    // The lists as views: each size is worked out once (a vector of records
    // divides to tell it).
    const std::span<const QueryEntityStruct> entities = JSONQuery.Entities;
    const std::span<const QueryRelationStruct> relations = JSONQuery.Relations;
    EntityFlags flags(entities.size());
    // With an aggregate, every traversal counts all its paths. A record
    // without relations has no traversal and no footer to write.
    const bool aggregate = !JSONQuery.Modifiers.empty();
    const TraversalFooter footer(relations.empty() || aggregate ? -1 : JSONQuery.Limit);
    Plan<mode> plan{JSONQuery, entities, relations, JSONQuery.Return.Entities, flags, footer};

    // Every index is below the size of its list, so the length of the larger
    // size bounds the length of each index: measured once, not for every block.
    MeasureOf<mode> measure(decimalLength(static_cast<std::int64_t>(std::max(entities.size(), relations.size()))));
    measure = writeQuery(measure, plan);
    if (plan.clash) {
        return std::unexpected(
            *itemRefusal(errors::Kind::CollectionClash, collectionClashError, "entities", at(*plan.clash), "type"));
    }
    for (std::size_t i = 0; i < plan.relationOnly; ++i) noticeRelationOnly(notice);
    if (aggregate) JSONQuery.Limit = -1;

    // The WITH line names the collections of outbound ends that are no
    // start's collection. Most records have none: only an end entity that is
    // no start itself, of another collection than its relation's start, has
    // its collection looked up among the starts' collections.
    const auto needsLookup = [&](const QueryRelationStruct& relation) {
        return relation.EntityFrom >= 0 && relation.EntityTo >= 0 &&
               !(flags[relation.EntityTo] & entityFlag::startCollection) &&
               entities[at(relation.EntityTo)].Type != entities[at(relation.EntityFrom)].Type;
    };
    CollectionSets collections(entities.size());
    if (const auto firstLookup = std::ranges::find_if(relations, needsLookup); firstLookup != relations.end()) {
        for (std::size_t i = 0; i < entities.size(); ++i) {
            if (flags[static_cast<std::int64_t>(i)] & entityFlag::startCollection)
                collections.insert(entities[i].Type).value = true;
        }
        for (auto relation = firstLookup; relation != relations.end(); ++relation) {
            if (needsLookup(*relation)) collections.insert(entities[at(relation->EntityTo)].Type);
        }
        plan.collections = &collections;
        measure = writeWithLine(measure, collections);
    }

    const auto write = [&plan](Writing auto& text) { text = writeText(text, plan); };
    std::expected<TextOf<mode>, errors::Error> text;  // written where the caller receives it
    if constexpr (mode == Mode::Inline) {
        appendMeasured(*text, measure, write);
    } else {
        appendBoundMeasured(text->Query, text->BindVars, measure, write);
    }
    return text;
}

}  // namespace

std::expected<std::string, errors::Error> Service::ConvertQuery(entity::IncomingQueryJSON& JSONQuery) const {
    return convert<Mode::Inline>(JSONQuery, notice_);
}

std::expected<BoundQuery, errors::Error> Service::ConvertQueryBind(entity::IncomingQueryJSON& JSONQuery) const {
    return convert<Mode::Bind>(JSONQuery, notice_);
}

}  // namespace query2aql::aql
