// The compact form keeps the query: the same tokens in the same order, on one
// line. Checked on the rewriter that the checkers hold the converter's
// compact layout to, and on the command's output for every built-in case
// document and for names and values full of white space.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "fuzz/compactForm.h"
#include "tests/cmd/command.h"
#include "tests/support/references.h"

namespace {

// Just these four characters, whatever the locale. A vertical tab or a form feed is no separator
// here and becomes a token of its own in tokens().
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// ASCII only: outside quotes, each byte of a longer UTF-8 character counts as a token by itself.
// That is enough for a comparison, as both texts are cut in the same way.
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a quoted string or backticked name, quotes included: each
// escape decoded, \n, \r, \t and \uXXXX (outside the surrogates) to their
// character in UTF-8, any other to the character after the backslash.
std::string literalValue(std::string_view literal) {
    // Needed because compacting rewrites a raw line feed in a literal as \n: the spelling changes
    // while the value has to stay. The quotes pass through like any character, so "a" and `a`
    // remain different tokens.
    std::string value;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        // A backslash at the very end of an unclosed literal has nothing to escape and stands for
        // itself; without the second test the next step would read past the end.
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            value.push_back(literal[i]);
            continue;
        }
        const char c = literal[++i];
        if (c == 'n') value.push_back('\n');
        else if (c == 'r') value.push_back('\r');
        else if (c == 't') value.push_back('\t');
        else if (c == 'u' && i + 4 < literal.size()) {
            // The condition above makes sure that all four characters are there. They have to be
            // hex digits, as stoi throws when it can read no number.
            const int unit = std::stoi(std::string(literal.substr(i + 1, 4)), nullptr, 16);
            if (unit < 0x80) {
                value.push_back(static_cast<char>(unit));
            } else if (unit < 0x800) {
                value.push_back(static_cast<char>(0xc0 | unit >> 6));
                value.push_back(static_cast<char>(0x80 | (unit & 0x3f)));
            } else {
                value.push_back(static_cast<char>(0xe0 | unit >> 12));
                value.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3f)));
                value.push_back(static_cast<char>(0x80 | (unit & 0x3f)));
            }
            // Moves from the u to the last digit; the loop's own ++i then steps past it.
            i += 4;
        } else {
            value.push_back(c);
        }
    }
    return value;
}

// The tokens of an AQL text: names and keywords, numbers, quoted strings and
// backticked names (each whole, by the value it stands for, quotes
// included), two-character operators, and every other character on its own.
// White space only separates.
std::vector<std::string> tokens(std::string_view text) {
    // Kept whole so that a blank put inside one shows: "==" is one token and "= =" is two.
    static constexpr std::string_view pairs[] = {"==", "!=", "<=", ">=", "..", "&&", "||", "=~", "!~", "::"};
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // One past the token's last character. It starts at i + 1, so even an unknown character
        // moves the scan forward.
        std::size_t end = i + 1;
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == '"' || c == '\'' || c == '`') {
            while (end < text.size() && text[end] != c) end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            out.push_back(literalValue(text.substr(i, end - i)));
            i = end;
            continue;
        } else if (isDigit(c)) {
            while (end < text.size() && isDigit(text[end])) ++end;
            // A point belongs to the number only when a digit follows it. "1.5" is one token,
            // while in "1..3" the number ends at 1 and the two points form the range operator.
            if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
                end += 2;
                while (end < text.size() && isDigit(text[end])) ++end;
            }
        } else if (isWordChar(c)) {
            while (end < text.size() && isWordChar(text[end])) ++end;
        } else {
            // For the last character of the text substr() gives just one character, which equals
            // no pair, so it stays a token on its own.
            for (std::string_view pair : pairs)
                if (text.substr(i, 2) == pair) end = i + 2;
        }
        out.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// The text with every literal replaced by '#', to see the white space between
// tokens.
std::string outsideLiterals(std::string_view text) {
    // Finds the literals by the same steps as tokens(), and the two have to agree on where one
    // ends. `x == "a  b"` becomes `x == #`.
    std::string seams;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'' || c == '`') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != c) end += text[end] == '\\' ? 2 : 1;
            i = std::min(end + 1, text.size());
            // One mark whatever the length, so white space inside a literal cannot be taken for
            // white space between tokens.
            seams += '#';
        } else {
            seams += c;
            ++i;
        }
    }
    return seams;
}

// Calls the rewriter inside the test process. The tables below use it, while the later tests on
// whole documents compare what the command itself prints.
std::string compact(std::string_view text) { return fuzzkit::CompactForm(text); }

// The tokeniser must see the faults the compact form could bring in.
TEST(Tokens, TellApartWhatCompactingMustNotChange) {
    // The rows marked false are changes that compacting could make by mistake: joining two words,
    // splitting an operator, or touching blanks within quotes. If tokens() missed one of them, the
    // comparisons further down would prove nothing about it.
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"WITH partijen\nLET", "WITH partijen LET", true},
        {"WITH partijen\nLET", "WITH partijenLET", false},
        {"x == 1", "x = = 1", false},
        {"IN 1..3 OUTBOUND", "IN 1 .. 3 OUTBOUND", true},
        {"IN 1..3", "IN 1. .3", false},
        {"\"a b\"", "\"a  b\"", false},
        {"\"a\\\" b\" c", "\"a\\\"  b\" c", false},
        {"`a\tb`", "`a b`", false},
        {"RETURN x\n)", "RETURN x)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(tokens(c.a) == tokens(c.b), c.same);
    }
}

TEST(Compact, RewritesOnlyTheWhiteSpaceBetweenTokens) {
    // Between tokens, a run with a tab or line break becomes one space, a run of spaces alone
    // stays as it is, and white space at either end goes. Inside quotes, raw control characters
    // and the Unicode line breaks become escapes, while a no-break space is kept. A backslash
    // before a raw line feed merges into the \n, since both spellings stand for the same value. An
    // unclosed literal is treated as running to the end of the text.
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"\n\t\n", ""},
        {"\nLET x", "LET x"},
        {"x \n", "x"},
        {"a \n\tb", "a b"},
        {"a\n\n\nb", "a b"},
        {"a\r\nb", "a b"},
        {"a  b", "a  b"},
        {"a\tb", "a b"},
        {"(\n\tFOR", "( FOR"},
        {"\"a\n\tb\" c", "\"a\\n\\tb\" c"},
        {"\"a\\\"\nb\"\nc", "\"a\\\"\\nb\" c"},
        {"\"a\\\\\"\nb", "\"a\\\\\" b"},
        {"`a\n\tb`\n\tc", "`a\\n\\tb` c"},
        {"`a\\`\n`\td", "`a\\`\\n` d"},
        {"'a\n'\nb", "'a\\n' b"},
        {"\"\x01\x1f\x7f\r\"", "\"\\u0001\\u001f\\u007f\\r\""},
        {"\"a\\\n\"", "\"a\\n\""},
        {"\"a\u2028b\" `c\u0085`\n'\u2029'", "\"a\\u2028b\" `c\\u0085` '\\u2029'"},
        {"\"a\\\u2028\u00a0\"", "\"a\\u2028\u00a0\""},
        {"\"it's\"\n`x\"y`\n'q`'", "\"it's\" `x\"y` 'q`'"},
        {"x\n\"a\n\tb", "x \"a\\n\\tb"},
        {"x\n\"ab\\", "x \"ab\\"},
        {"x\n`", "x `"},
        {"\"\"\n''", "\"\" ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(compact(c.in), c.out);
        // Checks the row against a second measure: a wrong expectation in the table that lost or
        // joined a token would fail here even if the rewriter agreed with it.
        EXPECT_EQ(tokens(compact(c.in)), tokens(c.in));
    }
}

// Documents whose names and values hold blanks, tabs, line feeds, quotes,
// backticks and backslashes, in every place the converter writes one.
const std::vector<std::string_view>& awkwardDocuments() {
    // Built on the first call and then shared; the views point to literals and stay good. In the
    // raw strings \n and \t are JSON escapes, and the real line breaks stand only between JSON
    // tokens, which the lines test below depends on. Over its names and values the first document
    // has each character from U+0000 to U+001F and also U+007F.
    static const std::vector<std::string_view> documents = {
        R"({"return":{"entities":[0]},"entities":[{"type":"c\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007","constraints":[
            {"attribute":"\b\t\n\u000b\f\r\u000e\u000f","value":"\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017","dataType":"string","matchType":"contains"},
            {"attribute":"a","value":"\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f\u007f\\\n","dataType":"string"}]}],
          "modifiers":[{"type":"f\n\u0000","selectedType":"entity","selectedTypeId":0,"attributeIndex":0}]})",
        R"({"return":{"entities":[0]},"entities":[{"type":"air ports\t\n2","constraints":[
            {"attribute":"a\tb.c d","value":"New\n\tYork \"big\" \\ apple","dataType":"string","matchType":"exact"},
            {"attribute":"x.filter.y","value":"1 2","dataType":"int","matchType":"GT"},
            {"attribute":"n","value":"say \\\"\n","dataType":"string","matchType":"contains"}]}]})",
        R"({"return":{"entities":[0,1],"relations":[0]},"entities":[
            {"type":"from\n","constraints":[]},
            {"type":"to\tthere `x` \\","constraints":[{"attribute":"`q`","value":"\t","dataType":"string","matchType":"NEQ"}]}],
          "relations":[{"type":"fl`ights\\ \n","entityFrom":0,"entityTo":1,"depth":{"min":1,"max":2},
            "constraints":[{"attribute":"d\ny","value":"a\"\n\"b","dataType":"string","matchType":"excludes"}]}],
          "limit":7})",
        R"({"return":{"entities":[0],"relations":[]},"entities":[{"type":"t","constraints":[
            {"attribute":"sum me\n","value":"v","dataType":"string","matchType":"exact"}]}],
          "modifiers":[{"type":"my\tfunc\n","selectedType":"entity","selectedTypeId":0,"attributeIndex":0}]})",
    };
    return documents;
}

std::vector<std::string_view> allDocuments() {
    // The order is fixed, built-in documents first, because the lines test matches documents to
    // output lines by position.
    std::vector<std::string_view> documents;
    for (const support::Reference& reference : support::References()) documents.push_back(reference.Document);
    for (std::string_view d : awkwardDocuments()) documents.push_back(d);
    return documents;
}

TEST(Compact, TheCommandKeepsEveryQuerysTokens) {
    for (std::string_view document : allDocuments()) {
        SCOPED_TRACE(document);
        // The normal run is the measure for the compact one: the option may change the layout of a
        // query, but not the status or the messages.
        const support::Outcome normal = cmdtest::RunCommand({}, document);
        const support::Outcome compacted = cmdtest::RunCommand({"--compact"}, document);
        EXPECT_EQ(compacted.Status, normal.Status);
        EXPECT_EQ(compacted.Stderr, normal.Stderr);
        // For a refused document the equal status and message are all there is to compare.
        if (normal.Status != 0) continue;
        ASSERT_TRUE(compacted.Stdout.ends_with('\n'));
        // Without the line feed that ends the output, which the check for control characters would
        // otherwise find. The normal output can keep its own, as tokens() drops it.
        const std::string_view line = std::string_view(compacted.Stdout).substr(0, compacted.Stdout.size() - 1);
        EXPECT_EQ(tokens(line), tokens(normal.Stdout));
        // Printed on failure in place of the whole line, so that the stray white space between
        // tokens is easy to see.
        const std::string seams = outsideLiterals(line);
        EXPECT_EQ(seams.find_first_of("\t\n\r"), std::string::npos) << seams;
        // Where char is signed, the bytes of a UTF-8 character are negative and would count as
        // below 0x20 without the cast.
        EXPECT_FALSE(std::ranges::any_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            << "one line, with no control character";
        // Emptiness is tested first, since front() and back() need at least one character.
        EXPECT_FALSE(line.empty() || isSpace(line.front()) || isSpace(line.back()));
    }
}

// One document a line gives the same query, or the same message, as the
// document alone; and its JSON string decodes to exactly that text.
TEST(Compact, LinesModeAgreesWithSingleDocuments) {
    std::string input;
    // These two lists and the lines of input grow together, so entry i belongs to input line i +
    // 1.
    std::vector<support::Outcome> single;
    std::vector<support::Outcome> singleCompact;
    for (std::string_view document : allDocuments()) {
        std::string line(document);
        // A line feed would cut the document into several lines of the stream. A blank in its
        // place leaves the JSON the same, because it stands between tokens.
        for (char& c : line)
            if (c == '\n' || c == '\t') c = ' ';  // outside strings, as the documents escape theirs
        input += line + "\n";
        // Run on the document as written, with its line breaks, so the comparison also covers the
        // change of layout just made.
        single.push_back(cmdtest::RunCommand({}, document));
        singleCompact.push_back(cmdtest::RunCommand({"-c"}, document));
    }
    for (bool compactOn : {false, true}) {
        SCOPED_TRACE(compactOn ? "compact" : "plain");
        // One process takes all the documents, so something carried over from one line to the next
        // would show as a difference from the separate runs.
        const support::Outcome got = cmdtest::RunCommand(compactOn ? std::vector<std::string>{"-l", "-c"}
                                                            : std::vector<std::string>{"-l"},
                                                  input);
        simdjson::dom::parser parser;
        std::string_view rest = got.Stdout;
        // Goes by the expected results and not by the output, so a missing line fails at the
        // search for its line feed.
        for (std::size_t i = 0; i < single.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const support::Outcome& want = compactOn ? singleCompact[i] : single[i];
            const auto feed = rest.find('\n');
            ASSERT_NE(feed, std::string_view::npos);
            simdjson::dom::element line;
            ASSERT_EQ(parser.parse(simdjson::padded_string(rest.substr(0, feed))).get(line), simdjson::SUCCESS);
            // Safe to move on here, as the parser has read from a padded copy and line does not
            // point into rest.
            rest.remove_prefix(feed + 1);
            std::string_view text;
            if (want.Status == 0) {
                ASSERT_EQ(line["query"].get(text), simdjson::SUCCESS);
                // Compared byte for byte and not by tokens: once the JSON escapes are undone, only
                // the line feed that ends single output is lacking.
                EXPECT_EQ(std::string(text) + "\n", want.Stdout);
            } else {
                ASSERT_EQ(line["error"].get(text), simdjson::SUCCESS);
                // The JSON member holds the message alone, so the program's name and <stdin> are
                // put back to match the single run. The position is in the "line" member instead.
                EXPECT_EQ("query2aql: <stdin>: " + std::string(text) + "\n", want.Stderr);
                int64_t number = 0;
                EXPECT_EQ(line["line"].get(number), simdjson::SUCCESS);
                EXPECT_EQ(number, static_cast<int64_t>(i + 1));
            }
        }
        // Output beyond one line for each document would be left over here.
        EXPECT_TRUE(rest.empty());
    }
}

}  // namespace
