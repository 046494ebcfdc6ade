// A document whose one key holds arrays nested depth deep, for the reader's
// depth limit:
//
//   NestedArrays("x", 2)  // {"x":[[]]}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jsontest {

inline std::string NestedArrays(std::string_view key, std::size_t depth) {
    std::string document = "{\"" + std::string(key) + "\":";
    document.append(depth, '[');
    document.append(depth, ']');
    document += '}';
    return document;
}

}  // namespace jsontest
