// ConvertQuery: the record planned (plan.h), then the text that the plan
// decides, written block by block.
//
// The text is the WITH line, the node and traversal blocks in the plan's
// order, and the closing union of vertices and edges or the aggregate line.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/bindParameters.h"
#include "query2aql/aql/detail/createConstraints.h"
#include "query2aql/aql/detail/plan.h"
#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/detail/keyPath.h"

namespace query2aql::aql {
namespace {

using namespace detail;
using entity::IncomingQueryJSON;
using entity::QueryConstraintStruct;
using entity::QueryEntityStruct;
using entity::QueryRelationStruct;

// ---------------------------------------------------------------------------
// The WITH line: collections that traversals reach but never start from

constexpr Template withFirst{"WITH %"};
constexpr Template withNext{", %"};
constexpr Template withEnd{"\n"};

template <Layout layout, class V>
void createWithLine(Text<layout, V>& out, std::span<const std::string_view> collections) {
    if (collections.empty()) return;
    fill<withFirst>(out, Collection{collections.front()});
    for (const std::string_view collection : collections.subspan(1)) fill<withNext>(out, Collection{collection});
    fill<withEnd>(out);
}

// ---------------------------------------------------------------------------
// Node blocks

constexpr Template nodeHeader{"LET n% = (\n\tFOR x IN % \n"};
constexpr Template nodeFooter{"\tRETURN x\n)\n"};

// The block n<index>: the documents of the entity's collection that meet its
// constraints.
template <Layout layout, class V>
void createNodeLet(Text<layout, V>& out, const QueryEntityStruct& entity, std::size_t index) {
    fill<nodeHeader>(out, Index{index}, Collection{entity.Type});
    createConstraintStatements(out, entity.Constraints, 'x', ConstraintForm::Entity);
    fill<nodeFooter>(out);
}

// ---------------------------------------------------------------------------
// Traversal blocks

// relation index, start entity, depth range, edge collection
constexpr Template outboundHeader{
    "LET r% = (\n\tFOR x IN n% \n\tFOR v, e, p IN %..% OUTBOUND x % \n\tOPTIONS { uniqueEdges: \"path\" }\n"};
constexpr Template inboundHeader{
    "LET r% = (\n\tFOR x IN n% \n\tFOR v, e, p IN %..% INBOUND x % \n\tOPTIONS { uniqueEdges: \"path\" }\n"};
constexpr Template limitedFooter{"\tLIMIT % \nRETURN DISTINCT p )\n"};
constexpr Template traversalFooter{"RETURN DISTINCT p )\n"};

// The block r<index>: OUTBOUND from EntityFrom, its vertices filtered by the
// end entity's constraints when EntityTo is set, or INBOUND from EntityTo;
// then every edge of the path filtered by the relation's constraints.
template <Layout layout, class V>
void createTraversal(Text<layout, V>& out, const IncomingQueryJSON& query, std::size_t index, std::int64_t limit) {
    const QueryRelationStruct& relation = query.Relations[index];
    const Index start{static_cast<std::size_t>(traversalStart(relation))};
    const Collection edges{relation.Type};
    if (relation.EntityFrom >= 0) {
        fill<outboundHeader>(out, Index{index}, start, relation.Depth.Min, relation.Depth.Max, edges);
        if (relation.EntityTo >= 0) {
            const QueryEntityStruct& end = query.Entities[static_cast<std::size_t>(relation.EntityTo)];
            createConstraintStatements(out, end.Constraints, 'v', ConstraintForm::Entity);
        }
    } else {
        fill<inboundHeader>(out, Index{index}, start, relation.Depth.Min, relation.Depth.Max, edges);
    }
    createConstraintStatements(out, relation.Constraints, 'p', ConstraintForm::Path);
    if (limit != -1) {
        fill<limitedFooter>(out, limit);
    } else {
        fill<traversalFooter>(out);
    }
}

// ---------------------------------------------------------------------------
// The closing union

constexpr Template nodeUnionOpen{"\nLET nodes = first(RETURN UNION_DISTINCT("};
constexpr Template relationVertices{"flatten(r%[**].vertices), "};
constexpr Template nodeVertices{"n%,"};
// The vertex union's close and the edge union's open, one piece.
constexpr Template edgeUnionOpen{"[],[]))\nLET edges = first(RETURN UNION_DISTINCT("};
constexpr Template relationEdges{"flatten(r%[**].edges), "};
// The edge union's close and the result.
constexpr Template resultReturn{"[],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }"};

// The vertices of every traversal and lone entity, and the edges of every
// traversal, as the result.
template <Layout layout, class V>
void createUnion(Text<layout, V>& out, const Plan& plan) {
    fill<nodeUnionOpen>(out);
    for (const Block& block : plan.blocks) {
        if (block.kind == Block::Kind::Traversal) fill<relationVertices>(out, Index{block.index});
    }
    for (const std::size_t entity : plan.loneEntities) fill<nodeVertices>(out, Index{entity});
    fill<edgeUnionOpen>(out);
    for (const Block& block : plan.blocks) {
        if (block.kind == Block::Kind::Traversal) fill<relationEdges>(out, Index{block.index});
    }
    fill<resultReturn>(out);
}

// ---------------------------------------------------------------------------
// The aggregate line

// path part
constexpr Template pathCount{"RETURN LENGTH (unique(r0[*]%))"};
// path part, attribute
constexpr Template pathAttributeCount{"RETURN LENGTH (unique(r0[*]%.%))"};
// function, path part
constexpr Template pathAggregate{"RETURN % (r0[*]%)"};
// function, path part, attribute
constexpr Template pathAttributeAggregate{"RETURN % (r0[*]%.%)"};
// entity
constexpr Template elementCount{"RETURN LENGTH (n%)"};
// entity, attribute
constexpr Template elementAttributeCount{"RETURN LENGTH (unique(n%[*].%))"};
// function, entity, attribute
constexpr Template elementAttributeAggregate{"RETURN % (n%[*].%)"};
constexpr auto aggregateTemplates = std::to_array<const Template*>(
    {&pathCount, &pathAttributeCount, &pathAggregate, &pathAttributeAggregate, &elementCount, &elementAttributeCount,
     &elementAttributeAggregate});

// The suffix of each path part, in the order of PathPart.
constexpr std::array<std::string_view, 3> pathParts{".vertices[0]", ".vertices[-1]", ".edges[**]"};

// The aggregate RETURN line, without a line feed. The whole element is
// counted whatever the aggregate's name.
template <Layout layout, class V>
void createAggregate(Text<layout, V>& out, const Aggregate& aggregate) {
    const Name function{aggregate.function};
    if (aggregate.overPaths) {
        const std::string_view part = pathParts[static_cast<std::size_t>(aggregate.part)];
        if (aggregate.attribute == nullptr) {
            if (aggregate.counts) {
                fill<pathCount>(out, part);
            } else {
                fill<pathAggregate>(out, function, part);
            }
        } else if (aggregate.counts) {
            fill<pathAttributeCount>(out, part, Attribute{*aggregate.attribute});
        } else {
            fill<pathAttributeAggregate>(out, function, part, Attribute{*aggregate.attribute});
        }
        return;
    }
    const Index selected{aggregate.entity};
    if (aggregate.attribute == nullptr) {
        fill<elementCount>(out, selected);
    } else if (aggregate.counts) {
        fill<elementAttributeCount>(out, selected, Attribute{*aggregate.attribute});
    } else {
        fill<elementAttributeAggregate>(out, function, selected, Attribute{*aggregate.attribute});
    }
}

// ---------------------------------------------------------------------------
// The whole text

template <Layout layout, class V>
void createQuery(Text<layout, V>& out, const IncomingQueryJSON& query, const Plan& plan) {
    createWithLine(out, plan.withCollections);
    for (const Block& block : plan.blocks) {
        if (block.kind == Block::Kind::Node) {
            createNodeLet(out, query.Entities[block.index], block.index);
        } else {
            createTraversal(out, query, block.index, plan.limit);
        }
    }
    if (plan.aggregate) {
        createAggregate(out, *plan.aggregate);
    } else {
        createUnion(out, plan);
    }
}

// The room of the text that createQuery writes for the plan: each piece's
// bound, block by block as createQuery writes them, so that the text is
// allocated once.
TextRoom textRoom(const IncomingQueryJSON& query, const Plan& plan) {
    TextRoom room;
    // Every index is below the larger list's size.
    const std::size_t longerList = std::max(query.Entities.size(), query.Relations.size());
    room.indexLength = decimalLength(static_cast<std::int64_t>(longerList));
    const std::size_t index = room.indexLength;
    const auto lines = [&](std::span<const QueryConstraintStruct> constraints) {
        room.fixed += constraints.size() * constraintLineFixedBound;
        for (const QueryConstraintStruct& constraint : constraints) {
            room.addName(constraint.Attribute);
            room.addValue(constraint.Value);
        }
    };
    for (const std::string_view collection : plan.withCollections) {
        room.fixed += std::max(withFirst.fixedSize(), withNext.fixedSize());
        room.addCollection(collection);
    }
    room.fixed += withEnd.fixedSize();
    std::size_t traversals = 0;
    for (const Block& block : plan.blocks) {
        if (block.kind == Block::Kind::Node) {
            const QueryEntityStruct& entity = query.Entities[block.index];
            room.fixed += nodeHeader.fixedSize() + index + nodeFooter.fixedSize();
            room.addCollection(entity.Type);
            lines(entity.Constraints);
            continue;
        }
        ++traversals;
        const QueryRelationStruct& relation = query.Relations[block.index];
        const std::size_t footer =
            plan.limit == -1 ? traversalFooter.fixedSize() : limitedFooter.fixedSize() + decimalLength(plan.limit);
        room.fixed += std::max(outboundHeader.fixedSize(), inboundHeader.fixedSize()) + 2 * index +
                      decimalLength(relation.Depth.Min) + decimalLength(relation.Depth.Max) + footer;
        room.addCollection(relation.Type);
        if (relation.EntityFrom >= 0 && relation.EntityTo >= 0)
            lines(query.Entities[static_cast<std::size_t>(relation.EntityTo)].Constraints);
        lines(relation.Constraints);
    }
    if (const std::optional<Aggregate>& aggregate = plan.aggregate) {
        constexpr std::size_t longestPart = std::ranges::max(pathParts, {}, &std::string_view::size).size();
        constexpr std::size_t longestTemplate =
            std::ranges::max(aggregateTemplates, {}, &Template::fixedSize)->fixedSize();
        room.fixed += longestTemplate + index + longestPart;
        room.addName(aggregate->function);
        if (aggregate->attribute != nullptr) room.addName(*aggregate->attribute);
    } else {
        room.fixed += nodeUnionOpen.fixedSize() + edgeUnionOpen.fixedSize() + resultReturn.fixedSize() +
                      traversals * (relationVertices.fixedSize() + relationEdges.fixedSize() + 2 * index) +
                      plan.loneEntities.size() * (nodeVertices.fixedSize() + index);
    }
    return room;
}

// ---------------------------------------------------------------------------
// The conversion

constexpr std::string_view collectionClashError = "collection name clashes with a query variable";
constexpr std::string_view relationOnlyNotice = "Relation-only queries are currently not supported";

enum class Mode { Inline, Bind };

template <Mode mode>
using TextOf = std::conditional_t<mode == Mode::Inline, std::string, BoundQuery>;

// The text of a planned record, written where the caller receives it.
template <Mode mode, Layout layout>
std::expected<TextOf<mode>, errors::Error> write(const IncomingQueryJSON& query, const Plan& plan, PlanMemory& memory) {
    const TextRoom room = textRoom(query, plan);
    std::expected<TextOf<mode>, errors::Error> result(std::in_place);
    if constexpr (mode == Mode::Inline) {
        InlineValues<layout> values;
        Text<layout> text(*result, values.textBound(room, layout), values, room.indexLength);
        createQuery(text, query, plan);
        text.finish();
    } else {
        using Names = BindParameters::Names;
        std::byte* const names = memory.allocateFor<Names::Entry>(Names::roomFor(room.collections));
        BindParameters parameters(result->BindVars, room, names);
        Text<layout, BindParameters> text(result->Query, parameters.textBound(room, layout), parameters,
                                          room.indexLength);
        createQuery(text, query, plan);
        text.finish();
        parameters.finish();
    }
    return result;
}

// Plans the record and writes its text. A relation with neither end gets no
// block and sends one line to `notice`. Inline mode refuses a record whose
// node block would name a collection as a variable the text declared before
// it. A refused record is left as it was, and says nothing.
template <Mode mode>
std::expected<TextOf<mode>, errors::Error> convert(IncomingQueryJSON& query, const NoticeSink& notice, Layout layout) {
    // Bind mode's names: a collection is used by the WITH line, a node block
    // or a traversal block.
    const std::size_t bindNames =
        mode == Mode::Bind ? BindParameters::Names::roomFor(2 * query.Entities.size() + traversalCount(query)) +
                                 alignof(std::max_align_t)
                           : 0;
    PlanMemory memory(query, bindNames);
    std::expected<Plan, errors::Error> planned = plan(query, memory);
    if (!planned) return std::unexpected(std::move(planned.error()));
    const Plan& plan = *planned;
    if (mode == Mode::Inline && plan.collectionClash) {
        errors::Place place;
        place.Path = entity::detail::KeyPath()
                         .key<&IncomingQueryJSON::Entities>()
                         .item(*plan.collectionClash)
                         .key<&QueryEntityStruct::Type>()
                         .text();
        return std::unexpected(
            errors::Error{errors::Kind::CollectionClash, std::string(collectionClashError), std::move(place)});
    }
    if (notice) {
        for (std::size_t i = 0; i < plan.leftOutRelations.size(); ++i) notice(relationOnlyNotice);
    }
    if (plan.aggregate) query.Limit = -1;

    return layout == Layout::Compact ? write<mode, Layout::Compact>(query, plan, memory)
                                     : write<mode, Layout::Lines>(query, plan, memory);
}

}  // namespace

std::expected<std::string, errors::Error> Service::ConvertQuery(entity::IncomingQueryJSON& JSONQuery) const {
    return convert<Mode::Inline>(JSONQuery, notice_, Layout::Lines);
}

std::expected<BoundQuery, errors::Error> Service::ConvertQueryBind(entity::IncomingQueryJSON& JSONQuery) const {
    return convert<Mode::Bind>(JSONQuery, notice_, Layout::Lines);
}

std::expected<std::string, errors::Error> Service::ConvertQueryCompact(entity::IncomingQueryJSON& JSONQuery) const {
    return convert<Mode::Inline>(JSONQuery, notice_, Layout::Compact);
}

std::expected<BoundQuery, errors::Error> Service::ConvertQueryBindCompact(entity::IncomingQueryJSON& JSONQuery) const {
    return convert<Mode::Bind>(JSONQuery, notice_, Layout::Compact);
}

}  // namespace query2aql::aql
