// Checks for cases: Equal and NoError. A check that holds answers true and
// records nothing; one that fails records a report with the case, marks the
// case failed and answers false. A check never stops the case.
//
//   void TestParse(testkit::T& t) {
//       std::optional<errors::Error> err = Parse(document, record);
//       testkit::NoError(t, err);
//       testkit::Equal(t, "airports", record.Type);
//       testkit::Equal(t, 3, record.Count, "document %s", name);  // adds "Messages"
//   }
//
// A failed Equal records, for two texts:
//
//   <tab>Error Trace:<tab>parse_test.cpp:4
//   <tab>Error:      <tab>Not equal: 
//   <tab>            <tab>expected: "airports"
//   <tab>            <tab>actual  : "airport"
//   <tab>            <tab>
//   <tab>            <tab>Diff:
//   <tab>            <tab>--- Expected
//   <tab>            <tab>+++ Actual
//   <tab>            <tab>@@ -1 +1 @@
//   <tab>            <tab>-airports
//   <tab>            <tab>+airport
//   <tab>Test:       <tab>TestParse
//
// What Equal counts as equal: when either value is absent (an empty
// std::optional, std::nullopt, nullptr, a null pointer), only
// another absent value; otherwise values of the same type that compare
// equal with ==. Texts are one type whether given as std::string,
// std::string_view or a character pointer; a std::optional that holds a
// value stands for that value. Values of different types are never equal,
// 4 and 4L included. Error values (see format.h) without == are equal when
// their messages are.
//
// NoError takes an error value in a std::optional (absent: no error), in the
// error side of a std::expected, or bare (always an error).
//
// How values are printed and dumped is in format.h, the line diff in
// difflib.h.
#pragma once

#include <concepts>
#include <exception>
#include <expected>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "testkit/format.h"
#include "testkit/testing.h"

namespace testkit {

// The optional message of a check, given right after the values: a
// printf-style format and its arguments after it, or one value of any other
// kind, printed plain (see PrintPlain in format.h):
//
//   testkit::Equal(t, want, got, "row %d of %s", i, name);  // Messages: row 3 of cities
//   testkit::Equal(t, want, got, i);                        // Messages: 3
//
// Made from the format at the place of the call, it carries that place.
struct MessageFormat {
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    MessageFormat(const S& format, std::source_location where = std::source_location::current())  // NOLINT: implicit on purpose
        : format(format), where(where) {}

    std::string_view format;
    std::source_location where;
};

// One field of a report.
struct LabeledContent {
    std::string_view label;
    std::string_view content;
};

// The field lines of a report, aligned on the longest label: a tab, the
// label, ":", blanks up to the longest label, a tab and the first content
// line; each further content line after a tab, the longest label's length
// plus one in blanks, and a tab. Every line ends with a line feed.
[[nodiscard]] std::string LabeledOutput(std::span<const LabeledContent> fields);

// The report text of a failed check: a line feed, then the fields "Error
// Trace", "Error", "Test" and, when message is not empty, "Messages".
[[nodiscard]] std::string FailureReport(std::string_view trace, std::string_view failure, std::string_view test,
                                        std::string_view message);

// A value as a report prints it.
struct PrintedValue {
    bool absent = false;
    std::string type;   // its type name; "<nil>" when absent
    std::string value;  // its one-line form; "<nil>" when absent
    detail::DiffInput diffInput = detail::DiffInput::None;
    std::string diffText;  // the text itself or its dump, for the diff
};

// The printed form that a report shows: cut after 65436 bytes with
// "<... truncated>".
[[nodiscard]] std::string TruncatingFormat(std::string value);

// The "Error" content of a failed Equal: "Not equal: \nexpected: %s\nactual  : %s%s"
// with both values, as "%T(%s)" when their types differ, and the diff
// section: empty, or "\n\nDiff:\n" and the unified diff with one line of
// context of the texts or dumps, when both are of one type that has them.
[[nodiscard]] std::string NotEqualMessage(const PrintedValue& expected, const PrintedValue& actual, bool sameType);

// The "Error" content of a failed NoError.
[[nodiscard]] std::string UnexpectedErrorMessage(std::string_view message);

namespace detail {

// How a check sees a value: its type once texts and optionals are looked
// through, whether it is absent, and the value itself.
template <class T>
struct Normal {
    using type = T;
    static bool Absent(const T& value) {
        if constexpr (std::is_pointer_v<T>) {
            return value == nullptr;
        } else {
            return false;
        }
    }
    static const T& Get(const T& value) { return value; }
};

template <class T>
    requires(std::convertible_to<const T&, std::string_view> && !std::is_null_pointer_v<T> && !ErrorValue<T>)
struct Normal<T> {
    using type = std::string_view;
    static bool Absent(const T& value) {
        if constexpr (std::is_pointer_v<T>) {
            return value == nullptr;
        } else {
            return false;
        }
    }
    static std::string_view Get(const T& value) { return std::string_view(value); }
};

struct AbsentValue {};

template <class T>
    requires(std::is_null_pointer_v<T> || std::same_as<T, std::nullopt_t>)
struct Normal<T> {
    using type = AbsentValue;
    static bool Absent(const T&) { return true; }
    static AbsentValue Get(const T&) { return {}; }
};

template <class U>
struct Normal<std::optional<U>> {
    using inner = Normal<std::remove_cvref_t<U>>;
    using type = typename inner::type;
    static bool Absent(const std::optional<U>& value) { return !value.has_value() || inner::Absent(*value); }
    static decltype(auto) Get(const std::optional<U>& value) { return inner::Get(*value); }
};

// Arrays of characters are looked at as pointers to constant characters.
template <class T>
using NormalOf = Normal<std::decay_t<const std::remove_reference_t<T>>>;

template <class T>
PrintedValue Describe(const T& value) {
    using N = NormalOf<T>;
    using V = typename N::type;
    PrintedValue printed;
    if (N::Absent(value)) {
        printed.absent = true;
        printed.type = "<nil>";
        printed.value = "<nil>";
        return printed;
    }
    if constexpr (!std::same_as<V, AbsentValue>) {
        decltype(auto) v = N::Get(value);
        printed.type = ReportedTypeName<V>();
        printed.value = PrintValue(v);
        constexpr DiffInput input = DiffInputOf<V>();
        printed.diffInput = input;
        if constexpr (input == DiffInput::Text) {
            printed.diffText = std::string(v);
        } else if constexpr (input == DiffInput::Dump) {
            printed.diffText = DumpValue(v);
        }
    }
    return printed;
}

// Records the report of a failed check with the case and marks it failed.
// Its "Error Trace" names every level of the calls from the check's place
// `where` outward to the case (see trace.h).
bool Fail(TB& t, std::string_view failure, std::string_view message, std::source_location where);

// A lone message argument that is not a text: a value to print plain.
template <class M>
concept MessageValue = !std::convertible_to<const M&, std::string_view> && !std::same_as<M, std::source_location> &&
                       !std::same_as<M, MessageFormat>;

// The text of a check's message: the format alone as it stands, else
// formatted printf-style; a format that does not fit its arguments gives a
// note instead of stopping the report.
template <class... Args>
std::string MessageText(std::string_view format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return std::string(format);
    } else {
        try {
            return fmt::sprintf(format, args...);
        } catch (const std::exception& e) {
            return fmt::format("{} (message not formatted: {})", format, e.what());
        }
    }
}

template <class Expected, class Actual>
constexpr bool SameNormalType =
    std::same_as<typename NormalOf<Expected>::type, typename NormalOf<Actual>::type>;

template <class Expected, class Actual, class MakeMessage>
bool CheckEqual(TB& t, const Expected& expected, const Actual& actual, MakeMessage&& makeMessage,
                std::source_location where);

template <class Err>
std::optional<std::string> ErrorMessageOf(const Err& err);

}  // namespace detail

// Whether Equal holds for expected and actual (see the top of this file).
template <class Expected, class Actual>
[[nodiscard]] bool ObjectsAreEqual(const Expected& expected, const Actual& actual) {
    using NE = detail::NormalOf<Expected>;
    using NA = detail::NormalOf<Actual>;
    const bool expectedAbsent = NE::Absent(expected);
    const bool actualAbsent = NA::Absent(actual);
    if (expectedAbsent || actualAbsent) return expectedAbsent && actualAbsent;
    if constexpr (!detail::SameNormalType<Expected, Actual>) {
        return false;
    } else {
        using V = typename NE::type;
        if constexpr (std::same_as<V, detail::AbsentValue>) {
            return true;  // not reached: both are absent
        } else if constexpr (std::equality_comparable<V>) {
            return NE::Get(expected) == NA::Get(actual);
        } else if constexpr (ErrorValue<V>) {
            return std::string_view(NE::Get(expected).Message()) == std::string_view(NA::Get(actual).Message());
        } else {
            static_assert(std::equality_comparable<V>, "Equal needs values that compare with ==");
            return false;
        }
    }
}

// The "Error" content that a failed Equal of expected and actual records.
template <class Expected, class Actual>
[[nodiscard]] std::string NotEqualFailure(const Expected& expected, const Actual& actual) {
    const PrintedValue e = detail::Describe(expected);
    const PrintedValue a = detail::Describe(actual);
    const bool sameType = !e.absent && !a.absent && detail::SameNormalType<Expected, Actual>;
    return NotEqualMessage(e, a, sameType);
}

// Checks that expected and actual are equal; on failure records the report
// with the place of the call.
template <class Expected, class Actual>
bool Equal(TB& t, const Expected& expected, const Actual& actual,
           std::source_location where = std::source_location::current()) {
    return detail::CheckEqual(t, expected, actual, [] { return std::string(); }, where);
}

// Equal with a message, printf-style: Equal(t, 4, n, "after %d steps", steps).
template <class Expected, class Actual, class... Args>
bool Equal(TB& t, const Expected& expected, const Actual& actual, MessageFormat format, const Args&... args) {
    return detail::CheckEqual(
        t, expected, actual, [&] { return detail::MessageText(format.format, args...); }, format.where);
}

// Equal with one value of any other kind as the message: Equal(t, 4, n, steps).
template <class Expected, class Actual, detail::MessageValue Message>
bool Equal(TB& t, const Expected& expected, const Actual& actual, const Message& message,
           std::source_location where = std::source_location::current()) {
    return detail::CheckEqual(t, expected, actual, [&] { return PrintPlain(message); }, where);
}

// Checks that err holds no error; on failure records the report with the
// error's message and the place of the call.
template <class Err>
bool NoError(TB& t, const Err& err, std::source_location where = std::source_location::current()) {
    const std::optional<std::string> message = detail::ErrorMessageOf(err);
    if (!message) return true;
    return detail::Fail(t, UnexpectedErrorMessage(*message), "", where);
}

// NoError with a message, printf-style.
template <class Err, class... Args>
bool NoError(TB& t, const Err& err, MessageFormat format, const Args&... args) {
    const std::optional<std::string> message = detail::ErrorMessageOf(err);
    if (!message) return true;
    return detail::Fail(t, UnexpectedErrorMessage(*message), detail::MessageText(format.format, args...),
                        format.where);
}

// NoError with one value of any other kind as the message.
template <class Err, detail::MessageValue Message>
bool NoError(TB& t, const Err& err, const Message& message, std::source_location where = std::source_location::current()) {
    const std::optional<std::string> errorMessage = detail::ErrorMessageOf(err);
    if (!errorMessage) return true;
    return detail::Fail(t, UnexpectedErrorMessage(*errorMessage), PrintPlain(message), where);
}

namespace detail {

template <class Expected, class Actual, class MakeMessage>
bool CheckEqual(TB& t, const Expected& expected, const Actual& actual, MakeMessage&& makeMessage,
                std::source_location where) {
    if (ObjectsAreEqual(expected, actual)) return true;
    return Fail(t, NotEqualFailure(expected, actual), makeMessage(), where);
}

template <class T>
struct IsExpected : std::false_type {};
template <class V, class E>
struct IsExpected<std::expected<V, E>> : std::true_type {};

// The message of the error that err holds, or nothing when it holds none.
template <class Err>
std::optional<std::string> ErrorMessageOf(const Err& err) {
    if constexpr (std::is_null_pointer_v<Err> || std::same_as<Err, std::nullopt_t>) {
        return std::nullopt;
    } else if constexpr (IsOptional<Err>::value) {
        if (!err.has_value()) return std::nullopt;
        return ErrorMessageOf(*err);
    } else if constexpr (IsExpected<Err>::value) {
        if (err.has_value()) return std::nullopt;
        return ErrorMessageOf(err.error());
    } else {
        static_assert(ErrorValue<Err>, "NoError needs an error value: a type with Message()");
        return std::string(std::string_view(err.Message()));
    }
}

}  // namespace detail

}  // namespace testkit
