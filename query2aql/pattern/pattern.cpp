// The pattern read off the converter's plan, and its JSON form.
#include "query2aql/pattern/pattern.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/comparisons.h"
#include "query2aql/aql/detail/plan.h"
#include "query2aql/text/escape.h"

namespace query2aql::pattern {
namespace {

using entity::IncomingQueryJSON;
using entity::QueryConstraintStruct;
using entity::QueryRelationStruct;
namespace converter = aql::detail;

// attribute, operator between blanks, value: a FILTER line's comparison.
constexpr converter::Template comparisonText{"%%%"};

// The comparison the query makes for the constraint, written by the
// converter's own writers, so that the short form reads as the query does.
std::string shortForm(const QueryConstraintStruct& constraint) {
    // The comparison carries both the operator's text and the form its value is written in, so one
    // call settles how the two belong together.
    const converter::Comparison comparison = converter::comparisonOf(constraint);
    std::string out;
    converter::InlineValues values;
    converter::Text text(out, 0, values);
    converter::fill<comparisonText>(text, converter::Attribute{constraint.Attribute}, comparison.text(),
                               converter::Value{constraint.Value, comparison.form});
    // Text writes into out, so it is finished before out is returned.
    text.finish();
    return out;
}

// Keeps the order of the constraints: form i belongs to constraint i, and no constraints give an
// empty list.
std::vector<std::string> shortForms(std::span<const QueryConstraintStruct> constraints) {
    std::vector<std::string> forms;
    forms.reserve(constraints.size());
    for (const QueryConstraintStruct& constraint : constraints) forms.push_back(shortForm(constraint));
    return forms;
}

// A linear scan, run once for each entity and each relation. The index is turned into the list's
// signed type, so a negative entry in the list matches no element, and an index listed twice
// counts as once.
bool contains(std::span<const std::int64_t> list, std::size_t index) {
    return std::ranges::find(list, static_cast<std::int64_t>(index)) != list.end();
}

// A negative index means the relation has no entity at that end; 0 is a real end, the first
// entity. So -1 gives nullopt and 0 gives 0.
std::optional<std::size_t> end(std::int64_t index) {
    if (index < 0) return std::nullopt;
    return static_cast<std::size_t>(index);
}

Aggregate aggregateOf(const converter::Aggregate& planned) {
    Aggregate aggregate;
    aggregate.Function = std::string(planned.function);
    aggregate.OverPaths = planned.overPaths;
    // Over paths the planned entity is not taken over: the index is set to 0, and OverPaths tells
    // that it counts relations instead of entities.
    aggregate.Index = planned.overPaths ? 0 : planned.entity;
    // The cast carries the number over unchanged, so it holds only while both enums number their
    // parts alike, which the static_assert below checks.
    aggregate.Part = static_cast<PathPart>(planned.part);
    // The attribute is copied, not pointed to, so the pattern does not depend on the plan once it
    // is returned. A null pointer leaves Attribute empty.
    if (planned.attribute != nullptr) aggregate.Attribute = *planned.attribute;
    return aggregate;
}

// The plan's path parts, in its order, are the pattern's.
static_assert(static_cast<int>(PathPart::FirstVertex) == static_cast<int>(converter::PathPart::FirstVertex) &&
              static_cast<int>(PathPart::LastVertex) == static_cast<int>(converter::PathPart::LastVertex) &&
              static_cast<int>(PathPart::Edges) == static_cast<int>(converter::PathPart::Edges));

}  // namespace

// Plans the record as a conversion would, then fills the pattern in two steps: first what the
// record itself says of its entities and relations, then what the plan decided about them. A
// record the planner refuses gives its error and no pattern.
std::expected<Pattern, errors::Error> MakePattern(const IncomingQueryJSON& record) {
    converter::PlanMemory memory(record);
    const std::expected<converter::Plan, errors::Error> planned = converter::plan(record, memory);
    if (!planned) return std::unexpected(planned.error());

    Pattern pattern;
    // One node per entity, in the record's order, so that an entity index from a relation or a
    // block is also the index of its node.
    pattern.Nodes.resize(record.Entities.size());
    for (std::size_t i = 0; i < record.Entities.size(); ++i) {
        Node& node = pattern.Nodes[i];
        node.Index = i;
        node.Collection = record.Entities[i].Type;
        node.Constraints = shortForms(record.Entities[i].Constraints);
        node.Returned = contains(record.Return.Entities, i);
        // Assumed until the plan shows otherwise: the loop over the blocks clears it for the
        // entities the query reads.
        node.LeftOut = true;
    }

    pattern.Edges.resize(record.Relations.size());
    for (std::size_t i = 0; i < record.Relations.size(); ++i) {
        const QueryRelationStruct& relation = record.Relations[i];
        Edge& edge = pattern.Edges[i];
        edge.Index = i;
        edge.Collection = relation.Type;
        // The ends are taken as the record gives them; an entity is not marked as read just
        // because a relation names it.
        edge.From = end(relation.EntityFrom);
        edge.To = end(relation.EntityTo);
        edge.MinDepth = relation.Depth.Min;
        edge.MaxDepth = relation.Depth.Max;
        edge.Constraints = shortForms(relation.Constraints);
        edge.Returned = contains(record.Return.Relations, i);
    }
    for (const std::size_t i : planned->leftOutRelations) pattern.Edges[i].NoEnds = true;

    // An entity is read where it has a block, and where an outbound
    // traversal ends at it, its constraints filtering the traversal's vertices.
    for (const converter::Block& block : planned->blocks) {
        // A block's index counts entities for a Node block and relations for the others, so the
        // kind must be tested before the index is used.
        if (block.kind == converter::Block::Kind::Node) {
            pattern.Nodes[block.index].Block = true;
            pattern.Nodes[block.index].LeftOut = false;
            continue;
        }
        const QueryRelationStruct& relation = record.Relations[block.index];
        // The from end decides when both are given. From 0 to 2 is outbound and clears LeftOut on
        // node 2; from -1 to 2 is inbound and leaves node 2 to a block of its own. Relations
        // without a block keep no direction.
        const bool outbound = relation.EntityFrom >= 0;
        pattern.Edges[block.index].Direction = outbound ? Direction::Outbound : Direction::Inbound;
        if (outbound && relation.EntityTo >= 0) pattern.Nodes[static_cast<std::size_t>(relation.EntityTo)].LeftOut = false;
    }

    if (planned->aggregate) pattern.Aggregate = aggregateOf(*planned->aggregate);
    return pattern;
}

// ---------------------------------------------------------------------------
// JSON

namespace {

// Appends to the caller's string, which must outlive the writer. Only array places commas itself;
// those between an object's members are part of the literals passed to put.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void put(std::string_view text) { out_.append(text); }
    void string(std::string_view value) {
        out_.push_back('"');
        text::AppendEscaped(out_, value, text::Form::JSONString);
        out_.push_back('"');
    }
    void number(std::int64_t value) { out_.append(std::to_string(value)); }
    void index(std::size_t value) { out_.append(std::to_string(value)); }
    // A relation's end; -1 when it has none, as documents write it.
    void end(std::optional<std::size_t> value) {
        // Tests whether there is an end, not its value, so entity 0 is written as 0 and not as -1.
        if (value) {
            index(*value);
        } else {
            out_.append("-1");
        }
    }
    void boolean(bool value) { out_.append(value ? "true" : "false"); }
    // Each item written by `item`, between brackets and joined by commas.
    template <class List, class Item>
    void array(const List& list, const Item& item) {
        out_.push_back('[');
        // The comma goes before every element but the first, so an empty list gives [] and two
        // elements give [a,b].
        bool first = true;
        for (const auto& element : list) {
            if (!first) out_.push_back(',');
            first = false;
            item(element);
        }
        out_.push_back(']');
    }
    void strings(std::span<const std::string> list) {
        array(list, [&](const std::string& text) { string(text); });
    }

private:
    std::string& out_;
};

// Indexed by the value of PathPart, so the names must stay in the enum's order, and a new part
// needs its name here; the static_assert above compares the enums, not this table.
constexpr std::array<std::string_view, 3> partNames{"firstVertex", "lastVertex", "edges"};

void writeNode(JsonWriter& json, const Node& node) {
    json.put("{\"index\":");
    json.index(node.Index);
    json.put(",\"collection\":");
    json.string(node.Collection);
    json.put(",\"constraints\":");
    json.strings(node.Constraints);
    json.put(",\"returned\":");
    json.boolean(node.Returned);
    json.put(",\"block\":");
    json.boolean(node.Block);
    json.put(",\"leftOut\":");
    json.boolean(node.LeftOut);
    json.put("}");
}

void writeEdge(JsonWriter& json, const Edge& edge) {
    json.put("{\"index\":");
    json.index(edge.Index);
    json.put(",\"collection\":");
    json.string(edge.Collection);
    json.put(",\"from\":");
    json.end(edge.From);
    json.put(",\"to\":");
    json.end(edge.To);
    json.put(",\"direction\":");
    // The key is written in either case, with null for a relation that no block traverses.
    if (edge.Direction) {
        json.string(*edge.Direction == Direction::Outbound ? "outbound" : "inbound");
    } else {
        json.put("null");
    }
    json.put(",\"depth\":{\"min\":");
    json.number(edge.MinDepth);
    json.put(",\"max\":");
    json.number(edge.MaxDepth);
    json.put("},\"constraints\":");
    json.strings(edge.Constraints);
    json.put(",\"returned\":");
    json.boolean(edge.Returned);
    json.put(",\"noEnds\":");
    json.boolean(edge.NoEnds);
    json.put("}");
}

void writeAggregate(JsonWriter& json, const std::optional<Aggregate>& aggregate) {
    if (!aggregate) {
        json.put("null");
        return;
    }
    json.put("{\"function\":");
    json.string(aggregate->Function);
    // Over paths, the element read is the relation whose paths they are.
    json.put(aggregate->OverPaths ? ",\"element\":\"relation\"" : ",\"element\":\"entity\"");
    json.put(",\"index\":");
    json.index(aggregate->Index);
    // Only an aggregate over paths has a part key, while attribute is always written, as null when
    // there is none.
    if (aggregate->OverPaths) {
        json.put(",\"part\":");
        json.string(partNames[static_cast<std::size_t>(aggregate->Part)]);
    }
    json.put(",\"attribute\":");
    if (aggregate->Attribute) {
        json.string(*aggregate->Attribute);
    } else {
        json.put("null");
    }
    json.put("}");
}

}  // namespace

// A pattern with no nodes, edges or aggregate gives {"nodes":[],"edges":[],"aggregate":null}: the
// three keys are always there, in this order.
std::string ToJson(const Pattern& pattern) {
    std::string out;
    JsonWriter json(out);
    json.put("{\"nodes\":");
    json.array(pattern.Nodes, [&](const Node& node) { writeNode(json, node); });
    json.put(",\"edges\":");
    json.array(pattern.Edges, [&](const Edge& edge) { writeEdge(json, edge); });
    json.put(",\"aggregate\":");
    writeAggregate(json, pattern.Aggregate);
    json.put("}");
    return out;
}

}  // namespace query2aql::pattern
