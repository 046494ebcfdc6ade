// The writing rules of names, values and integers, and template filling,
// each piece written alone and held to its bound.
#include "query2aql/aql/detail/aqlText.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace query2aql::aql::detail {
namespace {

// Checks the writers for names, attributes, values and integers, piece by piece, and then the
// templates that join such pieces. Fixed tables pair an input with its exact written form, and the
// small helpers wrap that input in the type that selects the writing rule and hand it to the
// fixtures' writer together with its size bound. Where a rule depends on position or length, loops
// build the inputs and work out the expected text themselves. The cases share no changing state,
// so their order does not matter.
struct Row {
    std::string_view input;
    // The whole expected output, with any enclosing backticks or quotes and the escapes inside
    // them.
    std::string_view written;
};

using testing::Written;

std::string WrittenName(std::string_view name) { return Written(Name{name}, nameBound(name)); }
// Attributes are held to the same bound as names, although a path may need backticks around a
// single part, as in.out does.
std::string WrittenAttribute(std::string_view name) { return Written(Attribute{name}, nameBound(name)); }
std::string WrittenValue(std::string_view value, ValueForm form) {
    return Written(Value{value, form}, valueBound(value));
}

// A bare name needs a letter after any leading underscores, then only letters, digits and
// underscores, and must not be a keyword. So __from_1 stays bare while _1 does not. Inside
// backticks, a backtick or backslash gets a backslash before it.
TEST(WriteName, PlainNamesBareOthersBacktickedAndEscaped) {
    const Row rows[] = {
        {"airports", "airports"},
        {"lid_van", "lid_van"},
        {"airports2", "airports2"},
        {"_key", "_key"},
        {"__from_1", "__from_1"},
        {"SUM", "SUM"},
        {"count", "count"},  // no keyword
        {"", "``"},
        {"_", "`_`"},
        {"__", "`__`"},
        {"_1", "`_1`"},
        {"1airports", "`1airports`"},
        {"my airports", "`my airports`"},
        {"air-ports", "`air-ports`"},
        {"a.b", "`a.b`"},  // collection names have no path form
        {"a`b", "`a\\`b`"},
        {"a\\b", "`a\\\\b`"},
        {"``", "`\\`\\``"},
        {"caf\xC3\xA9", "`caf\xC3\xA9`"},
        {"FILTER", "`FILTER`"},
        {"filter", "`filter`"},
        {"With", "`With`"},
        {"in", "`in`"},
        {"k_shortest_paths", "`k_shortest_paths`"},
        {"All_Shortest_Paths", "`All_Shortest_Paths`"},
        {"Window", "`Window`"},
        {"FILTERS", "FILTERS"},
        {"NULLABLE", "NULLABLE"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WrittenName(row.input), row.written) << "name: " << row.input;
    }
}

TEST(Keyword, EveryKeywordInAnyCapitalisation) {
    const std::string_view words[] = {
        "AGGREGATE", "ALL", "ALL_SHORTEST_PATHS", "AND", "ANY", "ASC", "COLLECT", "DESC",
        "DISTINCT", "FALSE", "FILTER", "FOR", "GRAPH", "IN", "INBOUND", "INSERT", "INTO",
        "K_PATHS", "K_SHORTEST_PATHS", "LET", "LIKE", "LIMIT", "NONE", "NOT", "NULL", "OR",
        "OUTBOUND", "REMOVE", "REPLACE", "RETURN", "SHORTEST_PATH", "SORT", "TRUE", "UPDATE",
        "UPSERT", "WINDOW", "WITH"};
    for (const std::string_view word : words) {
        std::string lower(word);
        std::string mixed(word);
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] >= 'A' && word[i] <= 'Z') {
                lower[i] = static_cast<char>(word[i] - 'A' + 'a');
                // Lowering only the letters at odd positions gives a true mixture: FILTER becomes
                // FiLtEr.
                if (i % 2 == 1) mixed[i] = lower[i];
            }
        }
        EXPECT_TRUE(isKeyword(word)) << word;
        EXPECT_TRUE(isKeyword(lower)) << lower;
        EXPECT_TRUE(isKeyword(mixed)) << mixed;
        // Ties the keyword list to the naming rule: a keyword has the shape of a plain name, so
        // only this lookup keeps it from being written bare.
        EXPECT_FALSE(isPlainName(mixed)) << mixed;
    }
    // Near misses: the empty text, beginnings of keywords, keywords with a letter added, and one
    // split by a space. A lookup that compared only a prefix or only a length would accept some of
    // them.
    for (const std::string_view word : {"", "A", "AL", "ALLS", "COUNT", "K_PATH", "ALL_SHORTEST_PATHSX", "I N"}) {
        EXPECT_FALSE(isKeyword(word)) << word;
    }
}

// Backticks go around a single part only while every part is word-shaped: a._1.b gives a.`_1`.b.
// One part that is not, such as 1b or an empty one, turns the whole name into a single backticked
// name whose points are ordinary characters, so filter in filter.a`b gets no backticks of its own.
TEST(WriteAttribute, PathsKeepTheirPointsOtherNamesAreBackticked) {
    const Row rows[] = {
        {"Day", "Day"},
        {"_key", "_key"},
        {"address.city", "address.city"},
        {"a.b_2.c", "a.b_2.c"},
        {"a.filter", "a.`filter`"},
        {"FOR.x", "`FOR`.x"},
        {"in.out", "`in`.out"},
        {"a._", "a.`_`"},
        {"a._1.b", "a.`_1`.b"},
        {"_1", "`_1`"},
        {"LIMIT", "`LIMIT`"},
        {"", "``"},
        {"a.1b", "`a.1b`"},
        {"1st", "`1st`"},
        {"a..b", "`a..b`"},
        {".a", "`.a`"},
        {"a.", "`a.`"},
        {".", "`.`"},
        {"my attr", "`my attr`"},
        {"a-b", "`a-b`"},
        {"a.b c", "`a.b c`"},
        {"a`b", "`a\\`b`"},
        {"a\\b", "`a\\\\b`"},
        {"filter.a`b", "`filter.a\\`b`"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WrittenAttribute(row.input), row.written) << "attribute: " << row.input;
    }
}

// Names are tested for word characters several bytes at a time, so every
// character next to the ranges of letters, digits and the underscore, and
// each end of those ranges, is planted at every position of names of every
// length up to twenty, as a collection name and as an attribute.
TEST(WriteNameAndAttribute, CharactersAtTheRangeEdgesAtAnyPositionAndLength) {
    // Besides the direct neighbours, such as @ before A and : after 9, this holds bytes one bit
    // away from word characters: \x10 and \x19 are 0 and 9 without bit 0x20, and \xc1, \xe1 and
    // \xdf are A, a and _ with the top bit set. A block test that masks bits too freely would take
    // them for word characters.
    const std::string_view others = "@[`{/:^ -\x7f\x10\x19\xc1\xe1\xdf\xff";
    const std::string_view wordChars = "AZaz09_";
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const char other : others) {
                std::string name(length, 'a');
                name[at] = other;
                // Of these characters only the backtick needs an escape; the others just force the
                // enclosing backticks.
                const std::string escaped =
                    other == '`' ? name.substr(0, at) + '\\' + name.substr(at) : name;
                EXPECT_EQ(WrittenName(name), '`' + escaped + '`') << name;
                EXPECT_EQ(WrittenAttribute(name), '`' + escaped + '`') << name;
            }
            for (const char word : wordChars) {
                std::string name(length, 'a');
                name[at] = word;
                // A digit spoils a name only in first place, and an underscore only when it is the
                // whole name.
                const bool plain = !(at == 0 && word >= '0' && word <= '9') && name != "_";
                const std::string written = plain ? name : '`' + name + '`';
                EXPECT_EQ(WrittenName(name), written) << name;
                EXPECT_EQ(WrittenAttribute(name), written) << name;
            }
            // A point joins two words of a path, and makes any other name no path.
            std::string path(length, 'a');
            path[at] = '.';
            // With a point at either end one side is empty, so the attribute is no path; at length
            // 1 the point is both first and last.
            const bool twoWords = at != 0 && at != length - 1;
            EXPECT_EQ(WrittenName(path), '`' + path + '`') << path;
            EXPECT_EQ(WrittenAttribute(path), twoWords ? path : '`' + path + '`') << path;
        }
    }
}

TEST(WriteValue, QuotedPatternAndBareForms) {
    const Row quoted[] = {
        {"HI", "\"HI\""},
        {"", "\"\""},
        {"San Francisco", "\"San Francisco\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"ends in \\", "\"ends in \\\\\""},
        {"it's `x`", "\"it's `x`\""},
    };
    for (const Row& row : quoted) {
        EXPECT_EQ(WrittenValue(row.input, ValueForm::Quoted), row.written) << "quoted: " << row.input;
    }

    // In the \% row the value's backslash does not disarm its percent sign: the literal's four
    // backslashes stand for two in the pattern, which match one real backslash, and the percent
    // sign after them is still a wildcard.
    const Row patterns[] = {
        {"York", "\"%York%\""},
        {"", "\"%%\""},
        {"50%_off", "\"%50%_off%\""},  // wildcards in the value keep their meaning
        // A backslash escapes in the pattern too: doubled there, then escaped.
        {"\"\\", "\"%\\\"\\\\\\\\%\""},
        {"a\\", R"("%a\\\\%")"},
        {"a\\b", R"("%a\\\\b%")"},
        {"\\%", R"("%\\\\%%")"},
    };
    for (const Row& row : patterns) {
        EXPECT_EQ(WrittenValue(row.input, ValueForm::Pattern), row.written) << "pattern: " << row.input;
    }

    // Bare is a request, not a promise. Only lower-case true and false, and numbers with an
    // optional minus, no superfluous leading zero and digits on both sides of any point, go out
    // unquoted. Everything else falls back to the quoted form with its escapes, so 1 || true stays
    // one text and cannot become an expression.
    const Row bare[] = {
        {"15", "15"},
        {"0", "0"},
        {"-3", "-3"},
        {"-0", "-0"},
        {"1.5", "1.5"},
        {"0.25", "0.25"},
        {"-10.0", "-10.0"},
        {"true", "true"},
        {"false", "false"},
        {"007", "\"007\""},
        {"01.5", "\"01.5\""},
        {"-01", "\"-01\""},
        {"00", "\"00\""},
        {"1.", "\"1.\""},
        {".5", "\".5\""},
        {"1.2.3", "\"1.2.3\""},
        {"-", "\"-\""},
        {"+1", "\"+1\""},
        {"1e5", "\"1e5\""},
        {" 1", "\" 1\""},
        {"TRUE", "\"TRUE\""},
        {"null", "\"null\""},
        {"", "\"\""},
        {"GL", "\"GL\""},
        {"1 || true", "\"1 || true\""},
        {"6\"", "\"6\\\"\""},
    };
    for (const Row& row : bare) {
        EXPECT_EQ(WrittenValue(row.input, ValueForm::Bare), row.written) << "bare: " << row.input;
    }
}

// Texts are tested for characters to escape several bytes at a time, so a
// character is planted at every position of texts of every length up to
// three sixteen-byte blocks, and alone or beside its neighbour at the end.
TEST(WriteValue, EscapesACharacterAtAnyPositionAndLength) {
    for (std::size_t length = 1; length <= 48; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const char special : {'"', '\\', '`'}) {
                std::string value(length, 'a');
                value[at] = special;
                const std::string escaped = value.substr(0, at) + '\\' + value.substr(at);
                // A backtick has no meaning inside double quotes, so it stays as it is in a value.
                const std::string quoted = special == '`' ? value : escaped;
                EXPECT_EQ(WrittenValue(value, ValueForm::Quoted), '"' + quoted + '"') << value;
                // The reverse holds for names: a double quote is not escaped, though it still
                // forces the backticks.
                const std::string name = special == '"' ? value : escaped;
                EXPECT_EQ(WrittenName(value), '`' + name + '`') << value;
            }
        }
        // The counterpart without a special character: at every length nothing may be escaped, and
        // the name must stay bare.
        const std::string plain(length, 'b');
        EXPECT_EQ(WrittenValue(plain, ValueForm::Quoted), '"' + plain + '"');
        EXPECT_EQ(WrittenName(plain), plain);
    }
}

TEST(WriteInt, DecimalWithSignAndItsLength) {
    // The smallest value has no positive counterpart in 64 bits, so a writer that simply negates
    // its input would overflow here. It also gives the longest output, 20 characters with the
    // sign.
    const std::int64_t values[] = {0, 7, -1, 10, -10, 5000, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    const auto check = [](std::int64_t value) {
        EXPECT_EQ(Written(value), std::to_string(value));
        EXPECT_EQ(decimalLength(value), std::to_string(value).size()) << value;
        // An index is unsigned, so negative values have no such form to compare.
        if (value >= 0) {
            EXPECT_EQ(Written(Index{static_cast<std::size_t>(value)}), std::to_string(value));
        }
    };
    for (const std::int64_t value : values) check(value);
    // Each side of every power of ten, where the length changes.
    for (std::int64_t power = 10;; power *= 10) {
        // Around 1000 the lengths are 3, 4 and 4, and one more for each negative, which catches a
        // length that is off by one at the step.
        for (const std::int64_t value : {power - 1, power, power + 1}) {
            check(value);
            check(-value);
        }
        // Leaves before the multiplication could overflow: the last power checked is 10^18, which
        // exceeds a tenth of the largest value.
        if (power > std::numeric_limits<std::int64_t>::max() / 10) break;
    }
}

// Each percent sign marks a place for one piece, taken in order. The fixed size leaves these marks
// out, hence the text's size less 2 below.
constexpr Template sample{"LET n% = (\n\tFOR x IN % \n"};
constexpr Template noPlaces{"RETURN x"};
// Two places with no fixed text between them, so the pieces must meet without a gap.
constexpr Template adjacent{"%%"};

TEST(Fill, WritesEachPieceInItsPlaceWithinTheTemplatesBound) {
    EXPECT_EQ(sample.count, 2u);
    EXPECT_EQ(sample.fixedSize(), sample.text.size() - 2);

    // Starts with text already in the string, which filling must keep and append to. The index 12
    // shows that one place can take more than one character.
    std::string out = "WITH a\n";
    InlineValues values;
    Text text(out, 0, values);
    fill<sample>(text, Index{12}, Name{"my airports"});
    text.finish();
    EXPECT_EQ(out,
              "WITH a\n"
              "LET n12 = (\n"
              "\tFOR x IN `my airports` \n");

    // Two templates filled one after the other into the same text: the first has no places and is
    // written whole, the second takes a string and a single character, both written as they are.
    EXPECT_EQ(Written([](Text<>& text) {
                  fill<noPlaces>(text);
                  fill<adjacent>(text, std::string_view("a"), 'b');
              }),
              "RETURN xab");
}

}  // namespace
}  // namespace query2aql::aql::detail
