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

// The Unicode line breaks, and the bytes that only look like their start.
TEST(Escape, LineSafeFormsEscapeTheUnicodeLineBreaks) {
    constexpr std::array lineSafe = {text::Form::LineSafeJSONString, text::Form::LineSafeControls,
                                     text::Form::LineBreaks};
    struct LineRow {
        std::string text;
        std::array<std::string, lineSafe.size()> escaped;
    };
    const LineRow lineRows[] = {
        {"\u2028", {R"(\u2028)", R"(\u2028)", R"(\u2028)"}},
        {"a\u0085b\u2029", {R"(a\u0085b\u2029)", R"(a\u0085b\u2029)", R"(a\u0085b\u2029)"}},
        // Other characters of the same first bytes, and a line break cut short.
        {"\u2027\u00a0\u202f\xe2\x80", {"\u2027\u00a0\u202f\xe2\x80", "\u2027\u00a0\u202f\xe2\x80",
                                        "\u2027\u00a0\u202f\xe2\x80"}},
        {"\xc2", {"\xc2", "\xc2", "\xc2"}},
        {"\"\n\x01\x7f", {R"(\"\n\u0001)" "\x7f", R"("\n\u0001\u007f)", "\"\n\x01\x7f"}},
    };
    for (const LineRow& row : lineRows) {
        for (std::size_t f = 0; f < lineSafe.size(); ++f) {
            SCOPED_TRACE(testing::Message() << "form " << f << ", text \"" << row.text << '"');
            std::string appended;
            text::AppendEscaped(appended, row.text, lineSafe[f]);
            EXPECT_EQ(appended, row.escaped[f]);
            EXPECT_EQ(text::EscapedSize(row.text, lineSafe[f]), row.escaped[f].size());
            std::string stepped;
            for (std::string_view rest = row.text; !rest.empty();) {
                const std::size_t plain = text::PlainPrefix(rest, lineSafe[f]);
                stepped.append(rest.substr(0, plain));
                rest.remove_prefix(plain);
                if (!rest.empty()) rest.remove_prefix(text::AppendEscape(stepped, rest, lineSafe[f]));
            }
            EXPECT_EQ(stepped, row.escaped[f]);
        }
    }
}

// Texts of every length around the blocks the writer works in, with an
// escape at every place: runs are copied whole, nothing is lost at a block's
// end, a line break that runs into the next block is written once, and the
// writer stores nothing past what it writes.
TEST(Escape, EscapesAtEveryPlaceOfEveryLength) {
    struct Special {
        std::string_view bytes;
        text::Form form;
        std::string_view escaped;
    };
    const Special specials[] = {
        {"\n", text::Form::JSONString, R"(\n)"},
        {"\"", text::Form::JSONString, R"(\")"},
        {"\x01", text::Form::JSONString, R"(\u0001)"},
        {"\\", text::Form::JSONPattern, R"(\\\\)"},
        {"\u2028", text::Form::LineSafeJSONString, R"(\u2028)"},
        {"\u0085", text::Form::LineSafeControls, R"(\u0085)"},
        {"\u2029", text::Form::LineBreaks, R"(\u2029)"},
    };
    for (std::size_t length = 0; length <= 200; ++length) {
        const std::string run(length, 'x');
        for (std::size_t place = 0; place <= length; ++place) {
            for (const Special& special : specials) {
                const std::string textIn = run.substr(0, place) + std::string(special.bytes) + run.substr(place);
                const std::string want = run.substr(0, place) + std::string(special.escaped) + run.substr(place);
                std::string got;
                ASSERT_EQ(text::AppendEscaped(got, textIn, special.form), special.bytes.size() == 1);
                ASSERT_EQ(got, want) << "length " << length << ", escape at " << place;
                ASSERT_EQ(text::EscapedSize(textIn, special.form), want.size());
                ASSERT_EQ(text::PlainPrefix(textIn, special.form), place);

                std::string room(want.size() + 8, '#');
                const char* end = text::WriteEscaped(room.data(), textIn, special.form);
                ASSERT_EQ(std::string_view(room.data(), end), want);
                ASSERT_EQ(room.substr(want.size()), "########") << "stored past the end";
            }
        }
    }
}

// A text of several hundred kilobytes, with an escape every few bytes as in
// query text, and a line break across each boundary of 64 KB, where a long
// text is split into the parts it is written in.
TEST(Escape, EscapesLongTextsWhole) {
    constexpr std::size_t part = 64 << 10;
    std::string textIn;
    std::string want;
    const auto add = [&](std::string_view bytes, std::string_view escaped) {
        textIn += bytes;
        want += escaped;
    };
    for (std::size_t boundary = part; boundary <= 4 * part; boundary += part) {
        const std::size_t before = boundary / part % 2 + 1;  // bytes of the line break before the boundary
        while (textIn.size() + before < boundary) {
            if (textIn.size() % 7 == 0) {
                add("\n", R"(\n)");
            } else if (textIn.size() % 11 == 0) {
                add("\"", R"(\")");
            } else {
                add("a", "a");
            }
        }
        add("\u2028", R"(\u2028)");
    }
    add("end", "end");

    std::string got = "[";
    EXPECT_FALSE(text::AppendEscaped(got, textIn, text::Form::LineSafeJSONString));
    EXPECT_EQ(got, "[" + want);
    EXPECT_EQ(text::EscapedSize(textIn, text::Form::LineSafeJSONString), want.size());
    std::string room(want.size(), '#');
    EXPECT_EQ(text::WriteEscaped(room.data(), textIn, text::Form::LineSafeJSONString), room.data() + room.size());
    EXPECT_EQ(room, want);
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
