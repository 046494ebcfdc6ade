// Every form of the escaper against what it must write for each kind of byte.
#include "query2aql/text/escape.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

using namespace query2aql;
using namespace std::string_literals;

namespace {

constexpr std::array forms = {text::Form::JSONString, text::Form::JSONPattern, text::Form::Controls,
                              text::Form::QuotedControls, text::Form::PathKey};

// A text and what each form writes for it, in the order of `forms`.
struct Row {
    std::string text;
    std::array<std::string, forms.size()> escaped;
};

const Row rows[] = {
    {"", {"", "", "", "", ""}},
    {"plain text, é 😀", {"plain text, é 😀", "plain text, é 😀", "plain text, é 😀", "plain text, é 😀", "plain text, é 😀"}},
    {"\"", {R"(\")", R"(\")", "\"", R"(\")", R"(\")"}},
    {"\\", {R"(\\)", R"(\\\\)", "\\", R"(\\)", R"(\\)"}},
    {"\n", {R"(\n)", R"(\n)", R"(\n)", R"(\n)", R"(\u000a)"}},
    {"\r\t", {R"(\r\t)", R"(\r\t)", R"(\r\t)", R"(\r\t)", R"(\u000d\u0009)"}},
    {"\b\f", {R"(\b\f)", R"(\b\f)", R"(\u0008\u000c)", R"(\u0008\u000c)", R"(\u0008\u000c)"}},
    {"\0\x01\x1b\x1f"s, {R"(\u0000\u0001\u001b\u001f)", R"(\u0000\u0001\u001b\u001f)", R"(\u0000\u0001\u001b\u001f)",
                         R"(\u0000\u0001\u001b\u001f)", R"(\u0000\u0001\u001b\u001f)"}},
    {"\x7f \x20", {"\x7f  ", "\x7f  ", R"(\u007f  )", R"(\u007f  )", R"(\u007f  )"}},
    // Bytes of 0x80 and above pass as they are, valid UTF-8 or not.
    {"\x80\xff\xc3", {"\x80\xff\xc3", "\x80\xff\xc3", "\x80\xff\xc3", "\x80\xff\xc3", "\x80\xff\xc3"}},
    {"a \"b\"\\c\nd", {R"(a \"b\"\\c\nd)", R"(a \"b\"\\\\c\nd)", "a \"b\"\\c\\nd", R"(a \"b\"\\c\nd)",
                       R"(a \"b\"\\c\u000ad)"}},
};

// Each way to escape a text: the size it announces, the writer into room of
// that size, and the step-by-step loop of plain runs and single escapes.
TEST(Escape, EveryFormWritesItsEscapes) {
    for (const Row& row : rows) {
        for (std::size_t f = 0; f < forms.size(); ++f) {
            const text::Form form = forms[f];
            SCOPED_TRACE(testing::Message() << "form " << f << ", text \"" << row.text << '"');
            std::string appended = "<";
            text::AppendEscaped(appended, row.text, form);
            EXPECT_EQ(appended, "<" + row.escaped[f]);
            EXPECT_EQ(text::EscapedSize(row.text, form), row.escaped[f].size());

            std::string stepped;
            std::string_view rest = row.text;
            while (!rest.empty()) {
                const std::size_t plain = text::PlainPrefix(rest, form);
                stepped.append(rest.substr(0, plain));
                rest.remove_prefix(plain);
                if (!rest.empty()) rest.remove_prefix(text::AppendEscape(stepped, rest, form));
            }
            EXPECT_EQ(stepped, row.escaped[f]);
        }
    }
}

// Texts of every length around the blocks the writer works in, with an
// escape at every place: runs are copied whole, nothing is lost at a block's
// end, and the writer stores nothing past what it writes.
TEST(Escape, EscapesAtEveryPlaceOfEveryLength) {
    for (std::size_t length = 0; length <= 200; ++length) {
        const std::string run(length, 'x');
        for (std::size_t place = 0; place <= length; ++place) {
            for (const std::string_view special : {"\n", "\"", "\x01", "\\"}) {
                const std::string textIn = run.substr(0, place) + std::string(special) + run.substr(place);
                const std::string escaped = special == "\n" ? "\\n" : special == "\"" ? "\\\"" : special == "\x01" ? "\\u0001" : "\\\\";
                const std::string want = run.substr(0, place) + escaped + run.substr(place);
                std::string got;
                ASSERT_TRUE(text::AppendEscaped(got, textIn, text::Form::JSONString));
                ASSERT_EQ(got, want) << "length " << length << ", escape at " << place;
                ASSERT_EQ(text::EscapedSize(textIn, text::Form::JSONString), want.size());
                ASSERT_EQ(text::PlainPrefix(textIn, text::Form::JSONString), place);

                std::string room(want.size() + 8, '#');
                const char* end = text::WriteEscaped(room.data(), textIn, text::Form::JSONString);
                ASSERT_EQ(std::string_view(room.data(), end), want);
                ASSERT_EQ(room.substr(want.size()), "########") << "stored past the end";
            }
        }
    }
}

// AppendEscaped tells whether the text is ASCII, wherever its other byte is.
TEST(Escape, TellsWhetherTheTextIsASCII) {
    for (std::size_t place = 0; place < 150; ++place) {
        std::string textIn(150, 'a');
        std::string out;
        ASSERT_TRUE(text::AppendEscaped(out, textIn, text::Form::Controls));
        textIn[place] = '\x80';
        out.clear();
        ASSERT_FALSE(text::AppendEscaped(out, textIn, text::Form::Controls)) << place;
        ASSERT_EQ(out, textIn);
    }
}

}  // namespace
