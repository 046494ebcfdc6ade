// Matching a document's keys to record fields, and comparing keys.
//
//   constexpr std::array<json::detail::Field, 2> depthFields{{{"Min", "min"}, {"Max", "max"}}};
//   json::detail::MatchField("MIN", depthFields);   // 0
//   json::detail::MatchField("mean", depthFields);  // -1: names no field
//
// Case folding is ASCII only, tested by hand rather than with <cctype>, whose
// answers depend on the locale: "ENTITIES" fills Entities, but a key with the
// Kelvin sign (U+212A) in place of a K matches nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace json::detail {

// A record field: its name, and how an error message names it (the spelling
// that documents usually give its key).
struct Field {
    std::string_view name;
    std::string_view path;
};

[[nodiscard]] constexpr unsigned char FoldASCII(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Whether a and b are equal once ASCII capitals are made small.
[[nodiscard]] constexpr bool EqualFoldASCII(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldASCII(static_cast<unsigned char>(a[i])) != FoldASCII(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Orders keys by their ASCII-folded bytes, so that keys equal under folding
// sort next to each other.
[[nodiscard]] constexpr bool LessFoldASCII(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = FoldASCII(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldASCII(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// The index of the field that key fills, or -1 when it fills none: an exact
// match first, then one that differs only in ASCII case.
template <std::size_t N>
[[nodiscard]] constexpr int MatchField(std::string_view key, const std::array<Field, N>& fields) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (key == fields[i].name) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (EqualFoldASCII(key, fields[i].name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace json::detail
