// Printing values for check reports: the one-line form of a value, its type
// name, and its value dump, the multi-line printout that the line diff of
// two non-text values compares.
//
//   testkit::Quote("tab\there");                    // "\"tab\\there\""
//   testkit::PrintValue(errors::New("no"));         // &errors::Error{message:"no"}
//   testkit::DumpValue(errors::New("no"));
//   // (*errors::Error)({
//   //  message: (std::string) (len=2) "no"
//   // })
//
// What is printed, by kind of value:
// - texts (std::string, std::string_view, const char*): a double-quoted
//   literal, see Quote; their type name is "std::string" whichever of the
//   three was given;
// - error values, any type E with Message() giving a text: a reference to a
//   record with one field, message; type name "*" and the name of E;
// - records that list their fields in a Fields specialisation (below);
// - byte strings (std::vector<std::byte>, std::vector<uint8_t>), other
//   ranges, maps (keys in order), std::optional (absent: "<nil>");
// - numbers, booleans and enumerations; anything {fmt} can format; other
//   pointers by their address;
// - anything else as its type name and "{...}", with no dump.
//
// Type names are the demangled names of the types, with short names for the
// standard library's texts, vectors, arrays, maps and optionals. Specialise
// TypeName to choose another:
//
//   template <> struct testkit::TypeName<geo::Point> {
//       static std::string Get() { return "geo::Point"; }
//   };
//
// A record lists its fields, in order, for printing and dumping:
//
//   template <> struct testkit::Fields<geo::Point> {
//       static constexpr auto list = std::make_tuple(testkit::Field{"X", &geo::Point::X},
//                                                    testkit::Field{"Y", &geo::Point::Y});
//   };
//   // prints geo::Point{X:1, Y:2}, dumps "(geo::Point) {\n X: (int) 1,\n Y: (int) 2\n}\n"
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace testkit {

// Error values: a type whose Message() gives its text.
template <class E>
concept ErrorValue = requires(const E& e) {
    { e.Message() } -> std::convertible_to<std::string_view>;
};

// One field of a record: its name and where it is.
template <class R, class M>
struct Field {
    std::string_view name;
    M R::*member;
};

// Specialise with `static constexpr auto list = std::make_tuple(Field{...}, ...)`.
template <class R>
struct Fields;

template <class R>
concept Record = requires { Fields<R>::list; };

namespace detail {
[[nodiscard]] std::string Demangle(const std::type_info& type);
// A demangled type name with each chain of namespaces cut to its innermost one.
[[nodiscard]] std::string InnermostQualified(std::string_view name);
// The demangled form of a function's symbol ("_Z..."); any other name as it is.
[[nodiscard]] std::string DemangleSymbol(const char* symbol);
}  // namespace detail

// The type name a report prints for T.
template <class T>
struct TypeName {
    static std::string Get() { return detail::Demangle(typeid(T)); }
};
template <>
struct TypeName<std::string> {
    static std::string Get() { return "std::string"; }
};
template <>
struct TypeName<std::string_view> {
    static std::string Get() { return "std::string"; }
};
template <>
struct TypeName<std::byte> {
    static std::string Get() { return "std::byte"; }
};
template <>
struct TypeName<std::uint8_t> {
    static std::string Get() { return "uint8_t"; }
};
template <class T, class A>
struct TypeName<std::vector<T, A>> {
    static std::string Get() { return "std::vector<" + TypeName<T>::Get() + ">"; }
};
template <class T, std::size_t N>
struct TypeName<std::array<T, N>> {
    static std::string Get() { return fmt::format("std::array<{}, {}>", TypeName<T>::Get(), N); }
};
template <class K, class V, class C, class A>
struct TypeName<std::map<K, V, C, A>> {
    static std::string Get() { return "std::map<" + TypeName<K>::Get() + ", " + TypeName<V>::Get() + ">"; }
};
template <class K, class V, class H, class E, class A>
struct TypeName<std::unordered_map<K, V, H, E, A>> {
    static std::string Get() {
        return "std::unordered_map<" + TypeName<K>::Get() + ", " + TypeName<V>::Get() + ">";
    }
};
template <class T>
struct TypeName<std::optional<T>> {
    static std::string Get() { return "std::optional<" + TypeName<T>::Get() + ">"; }
};

// Appends text as a double-quoted literal: \" and \\, \n, \t and \r, other
// control characters (below 0x20, and 0x7f) as \x and two hexadecimal
// digits, the control characters U+0080 to U+009F as \u and four; a byte
// that is not part of valid UTF-8 as \x and two digits; everything else,
// multi-byte characters included, as it is.
void AppendQuoted(std::string& out, std::string_view text);

[[nodiscard]] std::string Quote(std::string_view text);

namespace detail {

template <class T>
concept Text = std::same_as<T, std::string> || std::same_as<T, std::string_view>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept ByteString = std::ranges::range<T> && (std::same_as<std::ranges::range_value_t<T>, std::byte> ||
                                               std::same_as<std::ranges::range_value_t<T>, std::uint8_t>);

template <class T>
concept MapLike = std::ranges::range<T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

// What the diff of two equal-typed values compares: nothing, the texts
// themselves, or their dumps.
enum class DiffInput { None, Text, Dump };

template <class T>
constexpr DiffInput DiffInputOf() {
    if constexpr (ErrorValue<T>) {
        return DiffInput::Dump;
    } else if constexpr (Text<T>) {
        return DiffInput::Text;
    } else if constexpr (IsOptional<T>::value) {
        return DiffInputOf<typename T::value_type>();
    } else if constexpr (Record<T> || std::ranges::range<T>) {
        return DiffInput::Dump;
    } else {
        return DiffInput::None;
    }
}

// The type name a report prints for a value of type T: error values are
// shown as references to their record.
template <class T>
std::string ReportedTypeName() {
    if constexpr (ErrorValue<T>) {
        return "*" + TypeName<T>::Get();
    } else {
        return TypeName<T>::Get();
    }
}

void AppendHexDump(std::string& out, const unsigned char* data, std::size_t size, std::string_view indent);

// A floating-point number in the fewest digits that read back as the same
// number, written with an exponent below 1e-4 and from 1e6 on: 0.5,
// 123456, 1e+06, 1.5e-05, -0, NaN, +Inf.
void AppendShortestFloat(std::string& out, double value);
void AppendShortestFloat(std::string& out, float value);

// The two one-line forms of a value: detailed, as the expected and actual
// values of a report show them (texts quoted, type names of lists and
// records), and plain, as a lone message value shows (texts and error
// messages as they are, lists as [a b], maps as map[k:v], records as
// {X:1 Y:2}).
enum class Style { Detailed, Plain };

// The one-line form of a value, written to out.
template <class T>
void Print(std::string& out, const T& value, Style style = Style::Detailed);

// The elements of a range, each in the given style, between separators.
template <class T>
void PrintElements(std::string& out, const T& range, Style style) {
    const std::string_view separator = style == Style::Plain ? " " : ", ";
    bool first = true;
    for (const auto& element : range) {
        if (!first) out += separator;
        first = false;
        Print(out, element, style);
    }
}

// The entries of a map in key order; maps without their own order are
// sorted here.
template <class T>
auto SortedEntries(const T& map) {
    std::vector<const typename T::value_type*> entries;
    for (const auto& entry : map) entries.push_back(&entry);
    if constexpr (requires(const typename T::key_type& k) { k < k; }) {
        std::sort(entries.begin(), entries.end(), [](auto* x, auto* y) { return x->first < y->first; });
    }
    return entries;
}

template <class T>
void Print(std::string& out, const T& value, Style style) {
    const bool plain = style == Style::Plain;
    // What a detailed form writes before a list, map or record: its type name.
    const auto typePrefix = [&] {
        if (!plain) out += TypeName<T>::Get();
    };
    if constexpr (ErrorValue<T>) {
        if (plain) {
            out += std::string_view(value.Message());
            return;
        }
        out += '&';
        out += TypeName<T>::Get();
        out += "{message:";
        AppendQuoted(out, std::string_view(value.Message()));
        out += '}';
    } else if constexpr (std::convertible_to<const T&, std::string_view> && !std::is_null_pointer_v<T>) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                out += "<nil>";
                return;
            }
        }
        if (plain) {
            out += std::string_view(value);
        } else {
            AppendQuoted(out, std::string_view(value));
        }
    } else if constexpr (Record<T>) {
        typePrefix();
        out += '{';
        bool first = true;
        const auto printField = [&](const auto& field) {
            if (!first) out += plain ? " " : ", ";
            first = false;
            out += field.name;
            out += ':';
            Print(out, value.*(field.member), style);
        };
        std::apply([&](const auto&... field) { (printField(field), ...); }, Fields<T>::list);
        out += '}';
    } else if constexpr (IsOptional<T>::value) {
        if (value) {
            Print(out, *value, style);
        } else {
            out += "<nil>";
        }
    } else if constexpr (std::is_null_pointer_v<T> || std::same_as<T, std::nullopt_t>) {
        out += "<nil>";
    } else if constexpr (ByteString<T>) {
        typePrefix();
        out += plain ? '[' : '{';
        bool first = true;
        for (const auto b : value) {
            if (!first) out += plain ? " " : ", ";
            first = false;
            if (plain) {
                fmt::format_to(std::back_inserter(out), "{}", static_cast<unsigned>(b));
            } else {
                fmt::format_to(std::back_inserter(out), "{:#04x}", static_cast<unsigned>(b));
            }
        }
        out += plain ? ']' : '}';
    } else if constexpr (MapLike<T>) {
        out += plain ? "map[" : TypeName<T>::Get() + "{";
        bool first = true;
        for (const auto* entry : SortedEntries(value)) {
            if (!first) out += plain ? " " : ", ";
            first = false;
            Print(out, entry->first, style);
            out += ':';
            Print(out, entry->second, style);
        }
        out += plain ? ']' : '}';
    } else if constexpr (std::ranges::range<T>) {
        typePrefix();
        out += plain ? '[' : '{';
        PrintElements(out, value, style);
        out += plain ? ']' : '}';
    } else if constexpr (std::is_pointer_v<T>) {
        // Other pointers by their address; in detail as a conversion of it:
        // (int*)(0x...).
        if (plain) {
            fmt::format_to(std::back_inserter(out), "{}", fmt::ptr(value));
        } else {
            fmt::format_to(std::back_inserter(out), "({})({})", TypeName<T>::Get(), fmt::ptr(value));
        }
    } else if constexpr (std::same_as<T, char>) {
        if (plain) {
            out += value;
        } else {
            fmt::format_to(std::back_inserter(out), "{:?}", value);
        }
    } else if constexpr (std::is_enum_v<T>) {
        fmt::format_to(std::back_inserter(out), "{}", static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (plain) {
            // A long double in the digits of a double: no more are asked of a message.
            AppendShortestFloat(out, std::conditional_t<std::same_as<T, float>, float, double>(value));
        } else {
            fmt::format_to(std::back_inserter(out), "{}", value);
        }
    } else if constexpr (fmt::is_formattable<T>::value) {
        fmt::format_to(std::back_inserter(out), "{}", value);
    } else {
        typePrefix();
        out += "{...}";
    }
}

// Where a dump stands: its nesting depth (one blank of indent per level)
// and whether the next value's indent or type was written already.
struct DumpState {
    std::string& out;
    int depth = 0;
    bool ignoreNextIndent = false;
    bool ignoreNextType = false;

    static constexpr int maxDepth = 10;

    void Indent() {
        if (ignoreNextIndent) {
            ignoreNextIndent = false;
            return;
        }
        out.append(static_cast<std::size_t>(depth), ' ');
    }
};

template <class T>
void Dump(DumpState& d, const T& value);

// Opens a brace block; false when the block is past the depth limit, in
// which case its content is written as the limit marker.
inline bool OpenBlock(DumpState& d) {
    d.out += "{\n";
    ++d.depth;
    if (d.depth > DumpState::maxDepth) {
        d.Indent();
        d.out += "<max depth reached>\n";
        return false;
    }
    return true;
}

inline void CloseBlock(DumpState& d) {
    --d.depth;
    d.Indent();
    d.out += '}';
}

template <class T>
void DumpRecordBody(DumpState& d, const T& value) {
    if (OpenBlock(d)) {
        constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<T>::list)>>;
        std::size_t index = 0;
        const auto dumpField = [&](const auto& field) {
            d.Indent();
            d.out += field.name;
            d.out += ": ";
            d.ignoreNextIndent = true;
            Dump(d, value.*(field.member));
            d.out += ++index < count ? ",\n" : "\n";
        };
        std::apply([&](const auto&... field) { (dumpField(field), ...); }, Fields<T>::list);
    }
    CloseBlock(d);
}

template <class T>
void Dump(DumpState& d, const T& value) {
    if constexpr (ErrorValue<T>) {
        // A reference to a record with one field: "(*E)({", the message
        // field, "})".
        d.Indent();
        d.out += '(';
        d.out += ReportedTypeName<T>();
        d.out += ")(";
        if (OpenBlock(d)) {
            const std::string_view message(value.Message());
            d.Indent();
            d.out += "message: ";
            fmt::format_to(std::back_inserter(d.out), "(std::string) (len={}) ", message.size());
            AppendQuoted(d.out, message);
            d.out += '\n';
        }
        CloseBlock(d);
        d.out += ')';
        d.ignoreNextType = false;
        return;
    } else if constexpr (IsOptional<T>::value) {
        if (value) {
            Dump(d, *value);
        } else {
            d.Indent();
            d.out += "<nil>";
        }
        d.ignoreNextType = false;
        return;
    } else if constexpr (std::is_null_pointer_v<T> || std::same_as<T, std::nullopt_t>) {
        d.Indent();
        d.out += "<nil>";
        d.ignoreNextType = false;
        return;
    } else if constexpr (std::convertible_to<const T&, std::string_view> && !Text<T>) {
        // A character pointer or array: a text, or absent when null.
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                d.Indent();
                d.out += "<nil>";
                d.ignoreNextType = false;
                return;
            }
        }
        Dump(d, std::string_view(value));
    } else {
        if (!d.ignoreNextType) {
            d.Indent();
            d.out += '(';
            d.out += TypeName<T>::Get();
            d.out += ") ";
        }
        d.ignoreNextType = false;

        if constexpr (Text<T>) {
            fmt::format_to(std::back_inserter(d.out), "(len={}) ", value.size());
            AppendQuoted(d.out, value);
        } else if constexpr (Record<T>) {
            DumpRecordBody(d, value);
        } else if constexpr (ByteString<T>) {
            std::vector<unsigned char> bytes;
            for (const auto b : value) bytes.push_back(static_cast<unsigned char>(b));
            fmt::format_to(std::back_inserter(d.out), "(len={}) ", bytes.size());
            if (OpenBlock(d)) {
                AppendHexDump(d.out, bytes.data(), bytes.size(), std::string(static_cast<std::size_t>(d.depth), ' '));
            }
            CloseBlock(d);
        } else if constexpr (MapLike<T>) {
            const auto entries = SortedEntries(value);
            fmt::format_to(std::back_inserter(d.out), "(len={}) ", entries.size());
            if (OpenBlock(d)) {
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    Dump(d, entries[i]->first);
                    d.out += ": ";
                    d.ignoreNextIndent = true;
                    Dump(d, entries[i]->second);
                    d.out += i + 1 < entries.size() ? ",\n" : "\n";
                }
            }
            CloseBlock(d);
        } else if constexpr (std::ranges::range<T>) {
            std::size_t count = 0;
            for ([[maybe_unused]] const auto& element : value) ++count;
            fmt::format_to(std::back_inserter(d.out), "(len={}) ", count);
            if (OpenBlock(d)) {
                std::size_t i = 0;
                for (const auto& element : value) {
                    Dump(d, element);
                    d.out += ++i < count ? ",\n" : "\n";
                }
            }
            CloseBlock(d);
        } else if constexpr (std::is_pointer_v<T> || std::same_as<T, char> || std::is_enum_v<T> ||
                             fmt::is_formattable<T>::value) {
            Print(d.out, value);
        } else {
            d.out += "{...}";
        }
    }
}

}  // namespace detail

// The one-line form of value, as the "expected:" and "actual  :" lines of a
// report show it.
template <class T>
[[nodiscard]] std::string PrintValue(const T& value) {
    std::string out;
    detail::Print(out, value);
    return out;
}

// The plain one-line form of value, as a check's lone message value prints:
//   PrintPlain(42)                       // 42
//   PrintPlain(errors::New("no"))        // no
//   PrintPlain(std::vector<int>{1, 2})   // [1 2]
//   PrintPlain(geo::Point{1, 2})         // {X:1 Y:2}
template <class T>
[[nodiscard]] std::string PrintPlain(const T& value) {
    std::string out;
    detail::Print(out, value, detail::Style::Plain);
    return out;
}

// The value dump: the multi-line printout of value, ending in a line feed.
template <class T>
[[nodiscard]] std::string DumpValue(const T& value) {
    std::string out;
    detail::DumpState state{out};
    detail::Dump(state, value);
    out += '\n';
    return out;
}

}  // namespace testkit
