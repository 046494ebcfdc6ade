// The record types as tables: each type's members, in the order that
// documents usually give their keys, each with its name, the key as documents
// usually spell it, and the member itself.
//
//   ForEachField<QuerySearchDepthStruct>([&](const auto& field, auto index) {
//       std::printf("%zu %s\n", index(), std::string(field.spelling).c_str());  // "0 min", "1 max"
//   });
//
// The reader's key matching and its walk over a document, the moves of a read
// into the caller's record, and the tests' and fuzzers' writers, dumps and
// comparisons are all made from these tables, so that a new member of a
// record type is declared in queryStruct.h and given one row here.
//
// A member is one of four kinds, and every user of the tables handles each:
// a text (std::string), an integer (std::int64_t), a list (std::vector) of
// integers or of records, or a record nested in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "query2aql/entity/queryStruct.h"

namespace query2aql::entity::detail {

// One row of a record type's table.
template <class Record, class Member>
struct Field {
    std::string_view name;      // the member's name: keys match it without regard to ASCII case
    std::string_view spelling;  // the key as documents usually write it; messages name the member so
    Member Record::*member;
};

// Fields<Record>::all: the table of each record type, specialised below.
template <class Record>
struct Fields;

template <>
struct Fields<IncomingQueryJSON> {
    using R = IncomingQueryJSON;
    static constexpr std::tuple all{
        Field{"DatabaseName", "databaseName", &R::DatabaseName},
        Field{"Return", "return", &R::Return},
        Field{"Entities", "entities", &R::Entities},
        Field{"Relations", "relations", &R::Relations},
        Field{"Limit", "limit", &R::Limit},
        Field{"Modifiers", "modifiers", &R::Modifiers},
    };
};

template <>
struct Fields<QueryReturnStruct> {
    using R = QueryReturnStruct;
    static constexpr std::tuple all{
        Field{"Entities", "entities", &R::Entities},
        Field{"Relations", "relations", &R::Relations},
    };
};

template <>
struct Fields<QueryEntityStruct> {
    using R = QueryEntityStruct;
    static constexpr std::tuple all{
        Field{"Type", "type", &R::Type},
        Field{"Constraints", "constraints", &R::Constraints},
    };
};

// Documents give a relation's depth after its type, before its ends.
template <>
struct Fields<QueryRelationStruct> {
    using R = QueryRelationStruct;
    static constexpr std::tuple all{
        Field{"Type", "type", &R::Type},
        Field{"Depth", "depth", &R::Depth},
        Field{"EntityFrom", "entityFrom", &R::EntityFrom},
        Field{"EntityTo", "entityTo", &R::EntityTo},
        Field{"Constraints", "constraints", &R::Constraints},
    };
};

template <>
struct Fields<QuerySearchDepthStruct> {
    using R = QuerySearchDepthStruct;
    static constexpr std::tuple all{
        Field{"Min", "min", &R::Min},
        Field{"Max", "max", &R::Max},
    };
};

template <>
struct Fields<QueryConstraintStruct> {
    using R = QueryConstraintStruct;
    static constexpr std::tuple all{
        Field{"Attribute", "attribute", &R::Attribute},
        Field{"Value", "value", &R::Value},
        Field{"DataType", "dataType", &R::DataType},
        Field{"MatchType", "matchType", &R::MatchType},
    };
};

template <>
struct Fields<QueryModifierStruct> {
    using R = QueryModifierStruct;
    static constexpr std::tuple all{
        Field{"Type", "type", &R::Type},
        Field{"SelectedType", "selectedType", &R::SelectedType},
        Field{"SelectedTypeID", "selectedTypeId", &R::SelectedTypeID},
        Field{"AttributeIndex", "attributeIndex", &R::AttributeIndex},
    };
};

// The record types: those with a table.
template <class T>
concept Record = requires { Fields<T>::all; };

template <Record T>
inline constexpr std::size_t fieldCount = std::tuple_size_v<std::remove_const_t<decltype(Fields<T>::all)>>;

// Row I of T's table.
template <Record T, std::size_t I>
inline constexpr auto fieldAt = std::get<I>(Fields<T>::all);

// The type of row I's member.
template <Record T, std::size_t I>
using MemberType = std::remove_reference_t<decltype(std::declval<T&>().*(fieldAt<T, I>.member))>;

// Calls visit(field, index) for each row of T's table in order, the index as
// a std::integral_constant.
template <Record T, class Visit>
constexpr void ForEachField(Visit&& visit) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (visit(fieldAt<T, I>, std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<fieldCount<T>>{});
}

}  // namespace query2aql::entity::detail
