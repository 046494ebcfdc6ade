// Key paths of a document, "relations[2].entityTo", made from the record
// tables (recordFields.h), so that every message spells a key as the tables
// do.
//
//   std::string path = KeyPath().key<&IncomingQueryJSON::Relations>().item(2)
//                          .key<&QueryRelationStruct::EntityTo>().text();  // "relations[2].entityTo"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "query2aql/entity/detail/recordFields.h"

namespace query2aql::entity::detail {

// The usual spelling of the key of a record member.
template <class R, class Member>
[[nodiscard]] constexpr std::string_view spellingOf(Member R::*member) {
    std::string_view key;
    ForEachField<R>([&](const auto& field, auto) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field.member)>, Member R::*>) {
            if (field.member == member) key = field.spelling;
        }
    });
    return key;
}

template <auto member>
inline constexpr std::string_view keyOf = [] {
    constexpr std::string_view key = spellingOf(member);
    static_assert(!key.empty(), "every member has a row in its record's table");
    return key;
}();

class KeyPath {
public:
    template <auto member>
    KeyPath& key() {
        if (!text_.empty()) text_ += '.';
        text_ += keyOf<member>;
        return *this;
    }
    KeyPath& item(std::size_t index) {
        text_ += '[';
        text_ += std::to_string(index);
        text_ += ']';
        return *this;
    }
    [[nodiscard]] std::string text() const { return text_; }

private:
    std::string text_;
};

}  // namespace query2aql::entity::detail
