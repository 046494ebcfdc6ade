// Writes a query record as text, so tests compare whole records and a
// mismatch shows as a readable difference. Bytes outside printable ASCII are
// written as \xNN, so escapes and NULs stay visible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"

namespace jsontest {

inline void dumpText(std::string& out, std::string_view text) {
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

inline void dumpIntegers(std::string& out, const std::vector<int64_t>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(list[i]);
    }
    out += ']';
}

inline void dumpConstraints(std::string& out, const std::vector<query2aql::entity::QueryConstraintStruct>& list) {
    out += '[';
    for (const auto& c : list) {
        out += "{";
        dumpText(out, c.Attribute);
        out += ' ';
        dumpText(out, c.Value);
        out += ' ';
        dumpText(out, c.DataType);
        out += ' ';
        dumpText(out, c.MatchType);
        out += '}';
    }
    out += ']';
}

inline std::string Dump(const query2aql::entity::IncomingQueryJSON& q) {
    std::string out = "DatabaseName=";
    dumpText(out, q.DatabaseName);
    out += "\nReturn.Entities=";
    dumpIntegers(out, q.Return.Entities);
    out += "\nReturn.Relations=";
    dumpIntegers(out, q.Return.Relations);
    for (std::size_t i = 0; i < q.Entities.size(); ++i) {
        out += "\nEntities[" + std::to_string(i) + "] Type=";
        dumpText(out, q.Entities[i].Type);
        out += " Constraints=";
        dumpConstraints(out, q.Entities[i].Constraints);
    }
    for (std::size_t i = 0; i < q.Relations.size(); ++i) {
        const auto& r = q.Relations[i];
        out += "\nRelations[" + std::to_string(i) + "] Type=";
        dumpText(out, r.Type);
        out += " From=" + std::to_string(r.EntityFrom) + " To=" + std::to_string(r.EntityTo) +
               " Depth=" + std::to_string(r.Depth.Min) + ".." + std::to_string(r.Depth.Max) + " Constraints=";
        dumpConstraints(out, r.Constraints);
    }
    out += "\nLimit=" + std::to_string(q.Limit);
    for (std::size_t i = 0; i < q.Modifiers.size(); ++i) {
        const auto& m = q.Modifiers[i];
        out += "\nModifiers[" + std::to_string(i) + "] Type=";
        dumpText(out, m.Type);
        out += " SelectedType=";
        dumpText(out, m.SelectedType);
        out += " SelectedTypeID=" + std::to_string(m.SelectedTypeID) +
               " AttributeIndex=" + std::to_string(m.AttributeIndex);
    }
    return out;
}

}  // namespace jsontest
