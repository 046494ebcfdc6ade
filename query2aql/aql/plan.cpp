// The reference checks, then the decisions of the text, in the order the
// text is written.
#include "query2aql/aql/detail/plan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <system_error>
#include <utility>

#include "query2aql/aql/detail/nameList.h"
#include "query2aql/entity/detail/keyPath.h"

namespace query2aql::aql::detail {
namespace {

using entity::IncomingQueryJSON;
using entity::QueryConstraintStruct;
using entity::QueryModifierStruct;
using entity::QueryRelationStruct;
using entity::detail::KeyPath;

// The message of each refusal; callers compare with them.
constexpr std::string_view entityInReturnError = "non-existing entity referenced in return";
// The misspelling is part of the message.
constexpr std::string_view entityInRelationError = "non-exisiting entity referenced in relation";
constexpr std::string_view relationInReturnError = "non-existing relation referenced in return";
constexpr std::string_view attributeInModifierError = "non-existing attribute referenced in modifier";
constexpr std::string_view relationInModifierError = "non-existing relation referenced in modifier";
constexpr std::string_view entityInModifierError = "non-existing entity referenced in modifier";
constexpr std::string_view entityOffPathsError = "entity referenced in modifier is on neither end of relation 0's paths";

bool inRange(std::int64_t index, std::size_t size) {
    return index >= 0 && static_cast<std::uint64_t>(index) < size;
}

std::size_t at(std::int64_t index) { return static_cast<std::size_t>(index); }

// A refused record's error: its kind and message, and its place, with the
// index found there and the size of the list it was checked against.
errors::Error refusal(errors::Kind kind, std::string_view message, const KeyPath& path,
                      std::optional<std::int64_t> index = std::nullopt,
                      std::optional<std::size_t> count = std::nullopt) {
    errors::Place place;
    place.Path = path.text();
    place.Index = index;
    place.Count = count;
    return errors::Error{kind, std::string(message), std::move(place)};
}

KeyPath firstModifier() { return std::move(KeyPath().key<&IncomingQueryJSON::Modifiers>().item(0)); }
KeyPath relationAt(std::size_t i) { return std::move(KeyPath().key<&IncomingQueryJSON::Relations>().item(i)); }
KeyPath returned() { return std::move(KeyPath().key<&IncomingQueryJSON::Return>()); }

// The aggregate is over the paths of r0 when the record returns relations
// and entities, else over a node variable.
bool isPathForm(const IncomingQueryJSON& query) {
    return !query.Return.Relations.empty() && !query.Return.Entities.empty();
}

// The constraints of the entity or relation a modifier selects, or null when
// its index is out of range.
const std::vector<QueryConstraintStruct>* selectedConstraints(const IncomingQueryJSON& query,
                                                              const QueryModifierStruct& modifier) {
    if (modifier.SelectedType == "entity") {
        if (!inRange(modifier.SelectedTypeID, query.Entities.size())) return nullptr;
        return &query.Entities[at(modifier.SelectedTypeID)].Constraints;
    }
    if (!inRange(modifier.SelectedTypeID, query.Relations.size())) return nullptr;
    return &query.Relations[at(modifier.SelectedTypeID)].Constraints;
}

// The attribute a modifier aggregates, or null when AttributeIndex is
// negative or names no constraint of the selected entity or relation.
const std::string* modifierAttribute(const IncomingQueryJSON& query, const QueryModifierStruct& modifier) {
    const std::vector<QueryConstraintStruct>* constraints = selectedConstraints(query, modifier);
    if (constraints == nullptr || !inRange(modifier.AttributeIndex, constraints->size())) return nullptr;
    return &(*constraints)[at(modifier.AttributeIndex)].Attribute;
}

// Where an entity lies on each path of r0: where the traversal of relation 0
// begins, at its end (EntityTo of an outbound traversal), or on neither.
enum class PathVertex { First, Last, None };

PathVertex pathVertex(const QueryRelationStruct& first, std::int64_t entity) {
    if (entity == traversalStart(first)) return PathVertex::First;
    if (first.EntityFrom >= 0 && first.EntityTo >= 0 && entity == first.EntityTo) return PathVertex::Last;
    return PathVertex::None;
}

// Whether the text has the node block n<index>: relation starts and returned
// entities that no relation names have one.
bool hasNodeBlock(const IncomingQueryJSON& query, std::int64_t index) {
    if (!inRange(index, query.Entities.size())) return false;
    bool named = false;
    for (const QueryRelationStruct& relation : query.Relations) {
        if (traversalStart(relation) == index) return true;
        named = named || relation.EntityFrom == index || relation.EntityTo == index;
    }
    return !named && std::ranges::find(query.Return.Entities, index) != query.Return.Entities.end();
}

// The first modifier's references: the attribute, relation and entity it
// names must be in the text.
std::optional<errors::Error> modifierError(const IncomingQueryJSON& query) {
    using errors::Kind;
    const QueryModifierStruct& modifier = query.Modifiers.front();
    if (modifier.AttributeIndex != -1 && modifierAttribute(query, modifier) == nullptr) {
        const std::vector<QueryConstraintStruct>* constraints = selectedConstraints(query, modifier);
        if (constraints == nullptr) {
            // The attribute's owner is missing: the error names the list it
            // was looked for in.
            const bool entity = modifier.SelectedType == "entity";
            return refusal(entity ? Kind::EntityInModifier : Kind::RelationInModifier,
                           entity ? entityInModifierError : relationInModifierError,
                           firstModifier().key<&QueryModifierStruct::SelectedTypeID>(), modifier.SelectedTypeID,
                           entity ? query.Entities.size() : query.Relations.size());
        }
        return refusal(Kind::AttributeInModifier, attributeInModifierError,
                       firstModifier().key<&QueryModifierStruct::AttributeIndex>(), modifier.AttributeIndex,
                       constraints->size());
    }
    const bool selectsEntity = modifier.SelectedType == "entity";
    const auto selected = [] { return std::move(firstModifier().key<&QueryModifierStruct::SelectedTypeID>()); };
    if (isPathForm(query)) {
        const QueryRelationStruct& first = query.Relations.front();
        if (traversalStart(first) < 0) {
            return refusal(Kind::RelationInModifier, relationInModifierError,
                           relationAt(0));
        }
        if (selectsEntity && pathVertex(first, modifier.SelectedTypeID) == PathVertex::None) {
            if (!inRange(modifier.SelectedTypeID, query.Entities.size())) {
                return refusal(Kind::EntityInModifier, entityInModifierError, selected(), modifier.SelectedTypeID,
                               query.Entities.size());
            }
            return refusal(Kind::EntityOffPaths, entityOffPathsError, selected(), modifier.SelectedTypeID);
        }
    } else if (!hasNodeBlock(query, modifier.SelectedTypeID)) {
        return refusal(Kind::EntityInModifier, entityInModifierError, selected(), modifier.SelectedTypeID,
                       query.Entities.size());
    }
    return std::nullopt;
}

// The first index of the record that points nowhere, as its error: returned
// entities, relation ends (only their upper end: a negative end means that
// the relation has no such entity) and returned relations in this order,
// then the first modifier's references.
std::optional<errors::Error> referenceError(const IncomingQueryJSON& query) {
    using errors::Kind;
    const std::size_t entityCount = query.Entities.size();
    const std::size_t relationCount = query.Relations.size();
    const auto largestEntity = static_cast<std::int64_t>(entityCount) - 1;

    for (std::size_t i = 0; i < query.Return.Entities.size(); ++i) {
        const std::int64_t index = query.Return.Entities[i];
        if (!inRange(index, entityCount)) {
            return refusal(Kind::EntityInReturn, entityInReturnError,
                           returned().key<&entity::QueryReturnStruct::Entities>().item(i),
                           index, entityCount);
        }
    }
    for (std::size_t i = 0; i < relationCount; ++i) {
        const QueryRelationStruct& relation = query.Relations[i];
        if (relation.EntityFrom > largestEntity) {
            return refusal(Kind::EntityInRelation, entityInRelationError,
                           relationAt(i).key<&QueryRelationStruct::EntityFrom>(),
                           relation.EntityFrom, entityCount);
        }
        if (relation.EntityTo > largestEntity) {
            return refusal(Kind::EntityInRelation, entityInRelationError,
                           relationAt(i).key<&QueryRelationStruct::EntityTo>(),
                           relation.EntityTo, entityCount);
        }
    }
    for (std::size_t i = 0; i < query.Return.Relations.size(); ++i) {
        const std::int64_t index = query.Return.Relations[i];
        if (!inRange(index, relationCount)) {
            return refusal(
                Kind::RelationInReturn, relationInReturnError,
                returned().key<&entity::QueryReturnStruct::Relations>().item(i),
                index, relationCount);
        }
    }
    if (query.Modifiers.empty()) return std::nullopt;
    return modifierError(query);
}

// The marks of most records are cleared by a few stores of constant size
// rather than a call: room for this many entities' marks at least.
constexpr std::size_t fewEntities = 32;

// What the planning knows of each entity, a bit each.
namespace mark {
constexpr std::uint8_t named = 1;            // some relation names it as start or end
constexpr std::uint8_t startCollection = 2;  // its collection is a start's, for the WITH line
constexpr std::uint8_t hasBlock = 4;         // its node block is planned
}  // namespace mark

// The variable that a bare collection name would read as, n<k> or r<k>,
// when it is written as the text writes indices.
struct VariableName {
    char letter;
    std::int64_t number;
};

std::optional<VariableName> variableName(std::string_view name) {
    if (name.size() < 2 || (name[0] != 'n' && name[0] != 'r')) return std::nullopt;
    const std::string_view digits = name.substr(1);
    if (digits[0] < '0' || digits[0] > '9' || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return VariableName{name[0], number};
}

// The WITH line's collections: those of outbound ends that are no start's
// collection. Only an end of another collection than its relation's start,
// and no start itself, is looked up among the starts' collections.
std::span<const std::string_view> planWithLine(const IncomingQueryJSON& query, std::span<const std::uint8_t> marks,
                                               PlanMemory& memory) {
    const auto& entities = query.Entities;
    const auto needsLookup = [&](const QueryRelationStruct& relation) {
        return relation.EntityFrom >= 0 && relation.EntityTo >= 0 &&
               !(marks[at(relation.EntityTo)] & mark::startCollection) &&
               entities[at(relation.EntityTo)].Type != entities[at(relation.EntityFrom)].Type;
    };
    const auto firstLookup = std::ranges::find_if(query.Relations, needsLookup);
    if (firstLookup == query.Relations.end()) return {};

    // Each collection, true when a traversal starts there.
    using Collections = NameList<bool>;
    Collections collections(memory.allocateFor<Collections::Entry>(Collections::roomFor(entities.size())),
                            entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (marks[i] & mark::startCollection) collections.insert(entities[i].Type).value = true;
    }
    for (auto relation = firstLookup; relation != query.Relations.end(); ++relation) {
        if (needsLookup(*relation)) collections.insert(entities[at(relation->EntityTo)].Type);
    }
    std::string_view* const names = memory.allocate<std::string_view>(collections.entries().size());
    std::size_t count = 0;
    for (const Collections::Entry& collection : collections.entries()) {
        if (!collection.value) names[count++] = collection.name();
    }
    return {names, count};
}

std::optional<Aggregate> planAggregate(const IncomingQueryJSON& query) {
    if (query.Modifiers.empty()) return std::nullopt;
    const QueryModifierStruct& modifier = query.Modifiers.front();
    Aggregate aggregate{.function = modifier.Type,
                        .counts = modifier.Type == "COUNT",
                        .attribute = modifierAttribute(query, modifier),
                        .overPaths = isPathForm(query)};
    if (aggregate.overPaths) {
        if (modifier.SelectedType != "entity") {
            aggregate.part = PathPart::Edges;
        } else if (pathVertex(query.Relations.front(), modifier.SelectedTypeID) == PathVertex::First) {
            aggregate.part = PathPart::FirstVertex;
        } else {
            aggregate.part = PathPart::LastVertex;
        }
    } else {
        aggregate.entity = at(modifier.SelectedTypeID);
    }
    return aggregate;
}

}  // namespace

std::size_t traversalCount(const IncomingQueryJSON& query) {
    return static_cast<std::size_t>(std::ranges::count_if(
        query.Relations, [](const QueryRelationStruct& relation) { return traversalStart(relation) >= 0; }));
}

// The most memory a plan of the record takes, with `traversals` relations
// of a traversal block at most: each list at its longest, with room for its
// alignment.
std::size_t planRoom(const IncomingQueryJSON& query, std::size_t traversals) {
    const std::size_t entities = query.Entities.size();
    const std::size_t leftOut = query.Relations.size() - traversals;
    const std::size_t returned = query.Return.Entities.size();
    constexpr std::size_t alignment = alignof(std::max_align_t);
    return (2 * traversals + returned) * sizeof(Block) + returned * sizeof(std::size_t) +
           leftOut * sizeof(std::size_t) + std::max(entities, fewEntities) + entities * sizeof(std::string_view) +
           NameList<bool>::roomFor(entities) + 6 * alignment;
}

// Most records fit the stack even if every relation had a traversal; only
// a larger one has its traversals counted, for a block on the heap no larger
// than it needs.
std::size_t planRoom(const IncomingQueryJSON& query, std::size_t extra, std::size_t stack) {
    const std::size_t most = planRoom(query, query.Relations.size()) + extra;
    return most <= stack ? most : planRoom(query, traversalCount(query)) + extra;
}

PlanMemory::PlanMemory(const IncomingQueryJSON& query, std::size_t extra)
    : PlanMemory(planRoom(query, extra, sizeof(stack_))) {}

PlanMemory::PlanMemory(std::size_t bytes)
    : heap_(bytes > stack_.size() ? std::make_unique_for_overwrite<std::byte[]>(bytes) : nullptr),
      room_(heap_ ? heap_.get() : stack_.data()),
      size_(heap_ ? bytes : stack_.size()) {}

// Aligned for anything, as operator new[] gives.
std::byte* PlanMemory::overflow(std::size_t bytes) {
    return overflow_.emplace_back(std::make_unique_for_overwrite<std::byte[]>(bytes)).get();
}

namespace {

// Plans a checked record into `plan`.
void planChecked(const IncomingQueryJSON& query, PlanMemory& memory, Plan& plan) {
    const auto& entities = query.Entities;
    const auto& relations = query.Relations;
    const std::span<const std::int64_t> returned = query.Return.Entities;

    std::uint8_t* const marks = memory.allocate<std::uint8_t>(std::max(entities.size(), fewEntities));
    if (entities.size() <= fewEntities) {
        std::memset(marks, 0, fewEntities);
    } else {
        std::memset(marks, 0, entities.size());
    }
    std::size_t leftOut = 0;
    for (const QueryRelationStruct& relation : relations) {
        const std::int64_t from = relation.EntityFrom;
        const std::int64_t to = relation.EntityTo;
        // For the WITH line only -1 counts as no start: the end of a relation
        // that starts below -1 counts neither way there.
        if (from >= 0) marks[at(from)] |= mark::named | mark::startCollection;
        if (to >= 0) marks[at(to)] |= from == -1 ? mark::named | mark::startCollection : mark::named;
        if (from < 0 && to < 0) ++leftOut;
    }

    Block* const blocks = memory.allocate<Block>(2 * (relations.size() - leftOut) + returned.size());
    std::size_t* const leftOutRelations = memory.allocate<std::size_t>(leftOut);
    std::size_t* const loneEntities = memory.allocate<std::size_t>(returned.size());
    std::size_t blockCount = 0;
    std::size_t leftOutCount = 0;
    std::size_t loneCount = 0;

    // The node block of `entity`, planned after the blocks of the first
    // `relationsBefore` relations; notes the first whose collection reads as
    // a variable declared before it.
    const auto planNodeBlock = [&](std::size_t entity, std::size_t relationsBefore) {
        if (!plan.collectionClash) {
            if (const std::optional<VariableName> variable = variableName(entities[entity].Type)) {
                const std::int64_t k = variable->number;
                const bool declared = variable->letter == 'n'
                                          ? inRange(k, entities.size()) && (marks[at(k)] & mark::hasBlock)
                                          : inRange(k, relationsBefore) && traversalStart(relations[at(k)]) >= 0;
                if (declared) plan.collectionClash = entity;
            }
        }
        marks[entity] |= mark::hasBlock;
        blocks[blockCount++] = {Block::Kind::Node, entity};
    };

    for (std::size_t i = 0; i < relations.size(); ++i) {
        const std::int64_t start = traversalStart(relations[i]);
        if (start < 0) {
            leftOutRelations[leftOutCount++] = i;
            continue;
        }
        if (!(marks[at(start)] & mark::hasBlock)) planNodeBlock(at(start), i);
        blocks[blockCount++] = {Block::Kind::Traversal, i};
    }
    for (const std::int64_t index : returned) {
        if (marks[at(index)] & (mark::named | mark::hasBlock)) continue;
        planNodeBlock(at(index), relations.size());
        loneEntities[loneCount++] = at(index);
    }

    plan.blocks = {blocks, blockCount};
    plan.leftOutRelations = {leftOutRelations, leftOutCount};
    plan.loneEntities = {loneEntities, loneCount};
    plan.withCollections = planWithLine(query, {marks, entities.size()}, memory);
    plan.aggregate = planAggregate(query);
    plan.limit = relations.empty() || plan.aggregate ? -1 : query.Limit;
}

}  // namespace

// The plan is made where the caller receives it.
std::expected<Plan, errors::Error> plan(const IncomingQueryJSON& query, PlanMemory& memory) {
    std::expected<Plan, errors::Error> result;
    if (std::optional<errors::Error> error = referenceError(query)) {
        result = std::unexpected(std::move(*error));
    } else {
        planChecked(query, memory, *result);
    }
    return result;
}

}  // namespace query2aql::aql::detail
