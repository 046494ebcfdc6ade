// Writes a query record as text, so tests compare whole records and a
// mismatch shows as a readable difference: each top-level field on a line of
// its own, and each item of a top-level list of records too. Bytes outside
// printable ASCII are written as \xNN, so escapes and NULs stay visible.
//
//   Dump(record)  // "DatabaseName=\"\"\nReturn={Entities=[0] Relations=[]}\nEntities[0]={Type=\"a\" ...}..."
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "query2aql/entity/detail/recordFields.h"
#include "query2aql/entity/queryStruct.h"

namespace jsontest {

using query2aql::entity::detail::ForEachField;
using query2aql::entity::detail::Record;

inline void dumpValue(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    out += '"';
}

inline void dumpValue(std::string& out, std::int64_t integer) { out += std::to_string(integer); }

template <Record T>
void dumpValue(std::string& out, const T& record);

template <class T>
void dumpValue(std::string& out, const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        dumpValue(out, list[i]);
    }
    out += ']';
}

template <Record T>
void dumpValue(std::string& out, const T& record) {
    out += '{';
    ForEachField<T>([&](const auto& field, auto index) {
        if (index != 0) out += ' ';
        out += field.name;
        out += '=';
        dumpValue(out, record.*field.member);
    });
    out += '}';
}

template <class T>
inline constexpr bool isListOfRecords = false;
template <Record T>
inline constexpr bool isListOfRecords<std::vector<T>> = true;

inline std::string Dump(const query2aql::entity::IncomingQueryJSON& q) {
    std::string out;
    ForEachField<query2aql::entity::IncomingQueryJSON>([&](const auto& field, auto) {
        const auto& value = q.*field.member;
        if constexpr (isListOfRecords<std::remove_cvref_t<decltype(value)>>) {
            if (value.empty()) out += std::string(field.name) + "=[]\n";
            for (std::size_t i = 0; i < value.size(); ++i) {
                out += std::string(field.name) + '[' + std::to_string(i) + "]=";
                dumpValue(out, value[i]);
                out += '\n';
            }
        } else {
            out += field.name;
            out += '=';
            dumpValue(out, value);
            out += '\n';
        }
    });
    return out;
}

}  // namespace jsontest
