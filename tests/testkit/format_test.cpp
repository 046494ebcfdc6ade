// Value printing for reports: quoting, the one-line form and the dump.
#include "testkit/format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/errors/error.h"

using namespace query2aql;

namespace probe {

struct Point {
    int X = 0;
    int Y = 0;
    std::string Name;
};

// Combines a nested record, a list, an error and an optional, so that one value shows how the
// forms fit inside each other.
struct Outer {
    Point P;
    std::vector<int> V;
    errors::Error E = errors::New("");
    std::optional<int> Missing;
};

// Has no Fields specialization, so its member is not named and the printed forms show three dots
// instead.
struct Opaque {
    int hidden = 0;
};

}  // namespace probe

// Pairs each printed name with a pointer to its member; the output follows the order of this list.
// C++ requires the specialization to be declared before the first use that would instantiate
// Fields for this type.
template <>
struct testkit::Fields<probe::Point> {
    static constexpr auto list = std::make_tuple(Field{"X", &probe::Point::X}, Field{"Y", &probe::Point::Y},
                                                 Field{"Name", &probe::Point::Name});
};

template <>
struct testkit::Fields<probe::Outer> {
    static constexpr auto list = std::make_tuple(Field{"P", &probe::Outer::P}, Field{"V", &probe::Outer::V},
                                                 Field{"E", &probe::Outer::E}, Field{"Missing", &probe::Outer::Missing});
};

namespace testkit {
namespace {

TEST(Quote, Escapes) {
    struct Row {
        std::string_view text;
        std::string_view want;
    } rows[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\t\r", R"("\n\t\r")"},
        // Other control characters in hexadecimal, letter escapes included.
        {"\x01\a\b\f\v\x1b\x1f\x7f", R"("\x01\x07\x08\x0c\x0b\x1b\x1f\x7f")"},
        {std::string_view("a\0b", 3), R"("a\x00b")"},
        // Valid multi-byte characters as they are.
        {"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80", "\"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
        {"\xc2\xa0\xef\xbf\xbd", "\"\xc2\xa0\xef\xbf\xbd\""},
        // The second block of control characters.
        {"\xc2\x80\xc2\x85\xc2\x9f", R"("\u0080\u0085\u009f")"},
        // Bytes outside valid UTF-8, one escape each.
        {"\xff", R"("\xff")"},
        {"a\xc3", R"("a\xc3")"},                         // cut short at the end
        {"\xc3(", R"("\xc3(")"},                         // no continuation byte
        {"\xc0\xaf", R"("\xc0\xaf")"},                   // overlong
        {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},           // overlong
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},           // surrogate
        {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},   // above U+10FFFF
        {"\x80\xe2\x9c\x93", "\"\\x80\xe2\x9c\x93\""},   // stray continuation, then valid
    };
    for (const Row& row : rows) EXPECT_EQ(Quote(row.text), row.want) << testing::PrintToString(row.text);
}

// Text is quoted here, and a filled optional prints as its value alone. The map is built with b
// first yet prints a first, since std::map is sorted by key. Elements of byte lists take two
// hexadecimal digits, so 0 is 0x00.
TEST(PrintValue, OneLineForms) {
    struct Row {
        // The calls take arguments of many types, so a row stores the finished text.
        std::string got;
        std::string_view want;
    } rows[] = {
        {PrintValue(std::string("a\tb")), R"("a\tb")"},
        {PrintValue(errors::New("no \"such\" thing")), R"(&errors::Error{message:"no \"such\" thing"})"},
        {PrintValue(5), "5"},
        {PrintValue(-2.5), "-2.5"},
        {PrintValue(true), "true"},
        {PrintValue('x'), "'x'"},
        {PrintValue(std::optional<int>()), "<nil>"},
        {PrintValue(std::optional<int>(3)), "3"},
        {PrintValue(std::vector<int>{1, 2, 3}), "std::vector<int>{1, 2, 3}"},
        {PrintValue(std::vector<std::string>{"a", "b"}), R"(std::vector<std::string>{"a", "b"})"},
        {PrintValue(std::vector<std::byte>{std::byte{0x61}, std::byte{0}}), "std::vector<std::byte>{0x61, 0x00}"},
        {PrintValue(std::vector<std::uint8_t>{0xff}), "std::vector<uint8_t>{0xff}"},
        {PrintValue(std::map<std::string, int>{{"b", 2}, {"a", 1}}), R"(std::map<std::string, int>{"a":1, "b":2})"},
        {PrintValue(probe::Point{1, 2, "p"}), R"(probe::Point{X:1, Y:2, Name:"p"})"},
        {PrintValue(probe::Opaque{}), "probe::Opaque{...}"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.want);
}

// The plain forms, as a lone message value prints: texts and error
// messages as they are, numbers in their shortest form, lists, maps and
// records without type names.
TEST(PrintPlain, OneLineForms) {
    // An enumerator prints as its number, so Red gives 2.
    enum class Colour { Red = 2 };
    // Its address can differ between runs, so the pointer row checks only the leading 0x.
    int number = 0;
    struct Row {
        std::string got;
        std::string_view want;
    } rows[] = {
        {PrintPlain(42), "42"},
        {PrintPlain(-7L), "-7"},
        {PrintPlain(true), "true"},
        {PrintPlain('x'), "x"},
        {PrintPlain(Colour::Red), "2"},
        {PrintPlain(std::string("a\tb\n")), "a\tb\n"},
        {PrintPlain(static_cast<const char*>(nullptr)), "<nil>"},
        {PrintPlain(errors::New("no \"such\" thing")), "no \"such\" thing"},
        {PrintPlain(nullptr), "<nil>"},
        {PrintPlain(std::optional<int>()), "<nil>"},
        {PrintPlain(std::optional<int>(3)), "3"},
        {PrintPlain(std::vector<int>{1, 2, 3}), "[1 2 3]"},
        {PrintPlain(std::vector<int>{}), "[]"},
        {PrintPlain(std::vector<std::string>{"a b", "c"}), "[a b c]"},
        {PrintPlain(std::vector<std::uint8_t>{0x61, 0}), "[97 0]"},
        {PrintPlain(std::map<std::string, int>{{"b", 2}, {"a", 1}}), "map[a:1 b:2]"},
        {PrintPlain(probe::Point{1, 2, "p q"}), "{X:1 Y:2 Name:p q}"},
        {PrintPlain(probe::Outer{{1, 2, "p"}, {7}, errors::New("e"), std::nullopt}),
         "{P:{X:1 Y:2 Name:p} V:[7] E:e Missing:<nil>}"},
        {PrintPlain(probe::Opaque{}), "{...}"},
        {PrintPlain(&number).substr(0, 2), "0x"},
    };
    // Plain lists do not quote their elements, so "a b" and "c" read as [a b c], just like three
    // one-letter texts. Bytes are decimal numbers here, 0x61 being 97, while a lone char prints as
    // its character.
    for (const Row& row : rows) EXPECT_EQ(row.got, row.want);
}

// The fewest digits that read back as the number; an exponent of two digits
// or more below 1e-4 and from 1e6 on.
TEST(PrintPlain, FloatingPointNumbers) {
    // Size picks the form, not length: 1234567 becomes 1.234567e+06 although that is longer. 0.1f
    // has to be printed as a float, since widened to double it would need many more digits.
    // Comparing text makes NaN testable, though it is unequal to itself, and tells -0 from 0.
    struct Row {
        std::string got;
        std::string_view want;
    } rows[] = {
        {PrintPlain(0.0), "0"},
        {PrintPlain(-0.0), "-0"},
        {PrintPlain(1.0), "1"},
        {PrintPlain(0.5), "0.5"},
        {PrintPlain(-2.5), "-2.5"},
        {PrintPlain(0.1 + 0.2), "0.30000000000000004"},
        {PrintPlain(123456.0), "123456"},
        {PrintPlain(1e6), "1e+06"},
        {PrintPlain(1234567.0), "1.234567e+06"},
        {PrintPlain(0.0001), "0.0001"},
        {PrintPlain(0.00001), "1e-05"},
        {PrintPlain(1.5e-300), "1.5e-300"},
        {PrintPlain(1e21), "1e+21"},
        {PrintPlain(0.1f), "0.1"},
        {PrintPlain(16777216.0f), "1.6777216e+07"},
        {PrintPlain(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {PrintPlain(std::numeric_limits<double>::infinity()), "+Inf"},
        {PrintPlain(-std::numeric_limits<double>::infinity()), "-Inf"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.want);
}

// Each level indents by one more space, and every entry but the last ends in a comma. For text,
// len counts bytes, so an accented letter of two bytes plus a line feed gives 3. Bytes go 16 to a
// row behind a hexadecimal offset: the 17th starts row 00000010, padded so that the text column
// lines up, and a zero byte shows as a dot there.
TEST(DumpValue, Forms) {
    struct Row {
        const char* name;
        std::string got;
        std::string_view want;
    } rows[] = {
        {"error", DumpValue(errors::New("no")),
         "(*errors::Error)({\n"
         " message: (std::string) (len=2) \"no\"\n"
         "})\n"},
        {"error with an empty message", DumpValue(errors::New("")),
         "(*errors::Error)({\n"
         " message: (std::string) (len=0) \"\"\n"
         "})\n"},
        {"text", DumpValue(std::string("\xc3\xa9\n")), "(std::string) (len=3) \"\xc3\xa9\\n\"\n"},
        {"number", DumpValue(5), "(int) 5\n"},
        {"list", DumpValue(std::vector<int>{1, 2}),
         "(std::vector<int>) (len=2) {\n"
         " (int) 1,\n"
         " (int) 2\n"
         "}\n"},
        {"empty list", DumpValue(std::vector<int>{}),
         "(std::vector<int>) (len=0) {\n"
         "}\n"},
        {"map in key order", DumpValue(std::map<std::string, int>{{"b", 2}, {"a", 1}}),
         "(std::map<std::string, int>) (len=2) {\n"
         " (std::string) (len=1) \"a\": (int) 1,\n"
         " (std::string) (len=1) \"b\": (int) 2\n"
         "}\n"},
        {"bytes", DumpValue(std::vector<std::uint8_t>{'a', 'b', 'c', 0, 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'}),
         "(std::vector<uint8_t>) (len=17) {\n"
         " 00000000  61 62 63 00 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70  |abc.efghijklmnop|\n"
         " 00000010  71                                                |q|\n"
         "}\n"},
        {"record", DumpValue(probe::Point{1, 2, "p"}),
         "(probe::Point) {\n"
         " X: (int) 1,\n"
         " Y: (int) 2,\n"
         " Name: (std::string) (len=1) \"p\"\n"
         "}\n"},
        {"nested record", DumpValue(probe::Outer{{1, 2, "p"}, {7}, errors::New("e"), std::nullopt}),
         "(probe::Outer) {\n"
         " P: (probe::Point) {\n"
         "  X: (int) 1,\n"
         "  Y: (int) 2,\n"
         "  Name: (std::string) (len=1) \"p\"\n"
         " },\n"
         " V: (std::vector<int>) (len=1) {\n"
         "  (int) 7\n"
         " },\n"
         " E: (*errors::Error)({\n"
         "  message: (std::string) (len=1) \"e\"\n"
         " }),\n"
         " Missing: <nil>\n"
         "}\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.name;
}

// Wraps the int 1 in N vectors of one element each, so the int sits at depth N.
template <int N>
struct Nest {
    using type = std::vector<typename Nest<N - 1>::type>;
    // The braces build a list holding the inner value as its one element, which adds exactly one
    // level.
    static type Make() { return {Nest<N - 1>::Make()}; }
};
// Ends the recursion; without it N would run on below zero.
template <>
struct Nest<0> {
    using type = int;
    static type Make() { return 1; }
};

TEST(DumpValue, CutsNestingAtDepthTen) {
    // At depth ten the int is still printed, behind ten spaces. It is the last entry of its list,
    // so no comma comes before the line feed.
    const std::string ten = DumpValue(Nest<10>::Make());
    EXPECT_NE(ten.find(std::string(10, ' ') + "(int) 1\n"), std::string::npos) << ten;
    EXPECT_EQ(ten.find("<max depth reached>"), std::string::npos) << ten;

    const std::string eleven = DumpValue(Nest<11>::Make());
    // One level deeper, the marker stands where the int would be, indented by eleven spaces.
    EXPECT_NE(eleven.find(std::string(11, ' ') + "<max depth reached>\n"), std::string::npos) << eleven;
    // The type names contain <int> and not (int), so this search can only hit a printed number.
    EXPECT_EQ(eleven.find("(int)"), std::string::npos) << eleven;
}

}  // namespace
}  // namespace testkit
