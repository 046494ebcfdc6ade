// Hostile documents through the reader and the converter together, each with
// the error or the text it must give. The huge ones are scaled down under the
// sanitizer build (QUERY2AQL_ADVERSARIAL_SMALL), where every check runs many
// times slower; their shape stays the same.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"
#include "fuzz/conversionCheck.h"
#include "fuzz/queryTextCheck.h"
#include "fuzz/recordJson.h"
#include "query2aql/json/unmarshal.h"
#include "tests/support/allocations.h"
#include "tests/support/references.h"

using namespace query2aql;

namespace {

#ifdef QUERY2AQL_ADVERSARIAL_SMALL
// 8 << 20 is 8,388,608 bytes against 104,857,600 in the full build. The tests derive their inputs
// and their expected sizes from these two constants, so both builds run the same assertions.
constexpr std::size_t hugeText = std::size_t{8} << 20;
// Here the name stands for 100,000. Counts in the tests must be written in terms of this constant
// and not as literal numbers, or they would hold in one build and fail in the other.
constexpr std::size_t million = 100'000;
#else
constexpr std::size_t hugeText = std::size_t{100} << 20;
constexpr std::size_t million = 1'000'000;
#endif

using aql::emptyQueryText;
using support::entityOneAttributeQueryExactText;

// What a document comes to: the reader's verdict, and the conversion of the
// record as the reader left it, as callers that ignore the verdict do.
struct Outcome {
    std::string readError;  // empty when the document was read
    entity::IncomingQueryJSON record;
    // Stays empty when the conversion fails, as convertError stays empty when it succeeds.
    std::string text;
    std::string convertError;  // empty when the record converted
    std::size_t notices = 0;
};

// Reads the document, then converts whatever record resulted, even after a refusal. A caller can
// therefore find readError set and text filled at once, and has to look at readError first to
// learn which stage failed.
Outcome run(std::string_view document) {
    Outcome out;
    if (auto status = json::Unmarshal(document, out.record); !status) out.readError = status.error().Message();
    const aql::Service service = aql::NewService([&](std::string_view) { ++out.notices; });
    // The converter works on a copy, so that Outcome::record remains what the reader produced.
    // expectRefused compares that record with a zeroed one, and other tests hand it to the
    // checkers.
    entity::IncomingQueryJSON record = out.record;
    if (auto text = service.ConvertQuery(record)) {
        // Moved and not copied, since the text can run past 100 MB in the full build.
        out.text = std::move(*text);
    } else {
        out.convertError = text.error().Message();
    }
    return out;
}

// Reserves the whole length up front, so that appending millions of short pieces does not
// reallocate on the way. The product of size and times must fit in a size_t; zero times gives an
// empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A refused document leaves the record zeroed, which converts as the empty query.
void expectRefused(const Outcome& out, std::string_view message, std::string_view label) {
    // The message is compared whole, so a changed wording fails here too. The three checks are
    // expectations and not assertions, so one bad row reports each of them and the loop of the
    // caller goes on to the next row.
    EXPECT_EQ(out.readError, message) << label;
    EXPECT_TRUE(fuzzkit::SameRecord(out.record, entity::IncomingQueryJSON{})) << label;
    // run converts even after a refusal, so this shows that the zeroed record went through the
    // converter and came out as the empty query.
    EXPECT_EQ(out.text, emptyQueryText) << label;
}

TEST(AdversarialDocuments, DeepNestingIsRefusedUnderAnyKey) {
    // 100,000 levels are far past the limit of 1024 and do not shrink with the sanitizer build,
    // unlike the sizes taken from hugeText and million.
    const std::string open = repeat("[", 100'000);
    const std::string close = repeat("]", 100'000);
    constexpr std::string_view tooDeep = "document nests deeper than 1024 levels";
    const struct {
        std::string_view label;
        // Owns its text, because the rows are joined from temporaries at run time; a view would
        // dangle once the initializer is done.
        std::string document;
        // The unclosed row nests just as deep as the others but expects the structure message: a
        // document that never closes its brackets is reported as malformed, not as too deep.
        std::string_view error;
    } cases[] = {
        {"known key", "{\"entities\":" + open + close + "}", tooDeep},
        {"unknown key", "{\"id\":" + open + close + ",\"limit\":1}", tooDeep},
        {"inside a constraint", "{\"entities\":[{\"constraints\":[{\"value\":" + open + close + "}]}]}", tooDeep},
        {"never closed", "{\"id\":" + open,
         "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."},
    };
    for (const auto& c : cases) expectRefused(run(c.document), c.error, c.label);
}

TEST(AdversarialDocuments, HugeStringValueKeepsItsQuoting) {
    // Quotes and backslashes throughout, so that escaping runs at scale.
    const std::string value = repeat("ab\"c\\d`e\n", hugeText / 9);
    // The record is built directly and written out by fuzzkit::WriteDocument, so the test does not
    // escape the JSON by hand. The match type EQ gives the same == line as the "exact" of the
    // reference query, which is why the reference text can serve as the model.
    entity::IncomingQueryJSON query;
    query.Return.Entities = {0};
    query.Entities = {{"airports", {{"state", value, "string", "EQ"}}}};
    const Outcome out = run(fuzzkit::WriteDocument(query));
    ASSERT_EQ(out.readError, "");
    ASSERT_EQ(out.convertError, "");
    // Each piece of 9 bytes becomes 11: the quote and the backslash gain a backslash each, while
    // the backtick and the newline stand as they are. With 11,650,844 pieces in the full build,
    // 104,857,596 bytes grow to 128,159,284.
    std::string escaped = repeat("ab\\\"c\\\\d`e\n", hugeText / 9);
    std::string expected(entityOneAttributeQueryExactText);
    // The 4 is the length of "HI" with its two quotes, so the replacement has to bring its own
    // quotes. If the reference text lost that value, find would give npos and replace would throw.
    expected.replace(expected.find("\"HI\""), 4, "\"" + escaped + "\"");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a failure, over
    // 100 MB each; the two sizes are enough to start from.
    EXPECT_TRUE(out.text == expected) << "text of " << out.text.size() << " bytes differs from the expected "
                                      << expected.size();
}

TEST(AdversarialDocuments, HugeNameUnderAnUnreadField) {
    const std::string document = "{\"databaseName\":\"" + repeat("x", hugeText) + "\"}";
    const Outcome out = run(document);
    EXPECT_EQ(out.readError, "");
    EXPECT_EQ(out.record.DatabaseName.size(), hugeText);
    // The name is the sole content of the document, so getting the text of the empty query shows
    // that the converter wrote nothing of it.
    EXPECT_EQ(out.text, emptyQueryText);
}

TEST(AdversarialDocuments, MillionConstraintsGiveOneLineEach) {
    std::string document = R"({"return":{"entities":[0]},"entities":[{"type":"airports","constraints":[)";
    for (std::size_t i = 0; i < million; ++i) {
        if (i > 0) document += ',';
        // Even entries give a bare number and a GT comparison. Odd ones leave out dataType and
        // matchType, which must come out as a quoted string compared with ==, and their attribute
        // has a space, so it needs backticks.
        document += i % 2 == 0 ? R"({"attribute":"a","value":"7","dataType":"int","matchType":"GT"})"
                               : R"({"attribute":"b c","value":"x\"y"})";
    }
    document += "]}]}";
    const Outcome out = run(document);
    ASSERT_EQ(out.readError, "");
    ASSERT_EQ(out.convertError, "");
    ASSERT_EQ(out.record.Entities.at(0).Constraints.size(), million);
    EXPECT_TRUE(out.text.starts_with("LET n0 = (\n\tFOR x IN airports \n\tFILTER x.a > 7 \n\tAND x.`b c` == \"x\\\"y\" \n"));
    std::size_t andLines = 0;
    // The pattern starts with the newline, so a match is the start of a line. Neither of the two
    // values holds a newline that could fake one.
    for (std::size_t at = out.text.find("\n\tAND "); at != std::string::npos; at = out.text.find("\n\tAND ", at + 1))
        ++andLines;
    // The first constraint opens with FILTER and the rest follow with AND, hence one less than the
    // number of constraints.
    EXPECT_EQ(andLines, million - 1);
    EXPECT_EQ(fuzzkit::CheckQueryText(out.record, out.text), std::nullopt);
}

TEST(AdversarialDocuments, MillionRelationsWithoutEndsWriteOneLineEachInBoundedMemory) {
    std::string document = R"({"relations":[)";
    for (std::size_t i = 0; i < million; ++i) document += i == 0 ? R"({"entityFrom":-1,"entityTo":-1})" : R"(,{"entityFrom":-1,"entityTo":-1})";
    document += "]}";
    entity::IncomingQueryJSON query;
    ASSERT_TRUE(json::Unmarshal(document, query));
    ASSERT_EQ(query.Relations.size(), million);

    std::size_t notices = 0;
    const aql::Service service = aql::NewService([&](std::string_view line) {
        // An unexpected line adds twice the expected total, so one wrong notice already carries
        // the sum past million. The later comparison with million thus checks the wording and the
        // number of lines together.
        notices += line == "Relation-only queries are currently not supported" ? 1 : million * 2;
    });
    // Created after the document, the record and the service, and read right after the conversion,
    // before the checks below can allocate, so that the figure covers ConvertQuery alone.
    const support::AllocationCount count;
    const auto text = service.ConvertQuery(query);
    const std::uint64_t bytes = count.Bytes();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, emptyQueryText);
    EXPECT_EQ(notices, million);
    // Nothing kept per line: a few bytes per relation at most, for the sets
    // of the assembly, and nothing like a copy of the lines.
    EXPECT_GT(bytes, 0u) << "allocations are not counted";
    // In the full build the bound is 24,000,000 bytes. The notice is 49 characters long, so
    // keeping a copy of each would take 49,000,000 bytes and fail.
    EXPECT_LT(bytes, 24 * million) << bytes << " bytes allocated";
}

// Values within the 64-bit range must get through the reader and be judged by the converter; one
// step past either limit, the reader refuses them. Negative relation ends count as absent, the
// minimum as well as -1, whereas a negative index in return is an error.
TEST(AdversarialDocuments, IndicesAtTheSixtyFourBitLimits) {
    // A bare member without the outer braces, so that each row can add its own members after it.
    const std::string entity = R"("entities":[{"type":"airports"}])";
    const struct {
        std::string_view label;
        std::string document;
        // Empty means that the document must convert, and then contains is checked; otherwise
        // contains is ignored.
        std::string_view error;    // the reader's or the converter's message
        std::string_view contains;  // else a piece of the text
    } cases[] = {
        {"returned entity max", std::string("{") + entity + R"(,"return":{"entities":[9223372036854775807]}})",
         "non-existing entity referenced in return", ""},
        {"returned entity min", std::string("{") + entity + R"(,"return":{"entities":[-9223372036854775808]}})",
         "non-existing entity referenced in return", ""},
        {"returned relation min", R"({"return":{"relations":[-9223372036854775808]}})",
         "non-existing relation referenced in return", ""},
        {"start max", std::string("{") + entity + R"(,"relations":[{"entityFrom":9223372036854775807,"entityTo":-1}]})",
         "non-exisiting entity referenced in relation", ""},
        {"both ends min", std::string("{") + entity +
                              R"(,"relations":[{"entityFrom":-9223372036854775808,"entityTo":-9223372036854775808}]})",
         "", "\nLET nodes = first(RETURN UNION_DISTINCT([],[]))"},
        {"start min, end 0", std::string("{") + entity +
                                 R"(,"relations":[{"type":"f","entityFrom":-9223372036854775808,"entityTo":0}]})",
         "", "LET n0 = (\n\tFOR x IN airports \n\tRETURN x\n)\nLET r0 = (\n\tFOR x IN n0 \n\tFOR v, e, p IN 0..0 INBOUND x f \n"},
        {"depth and limit", std::string("{") + entity +
                                R"(,"limit":-9223372036854775808,"relations":[{"type":"f","entityFrom":0,"entityTo":-1,)"
                                R"("depth":{"min":-9223372036854775808,"max":9223372036854775807}}]})",
         "", "\tFOR v, e, p IN -9223372036854775808..9223372036854775807 OUTBOUND x f \n"
             "\tOPTIONS { uniqueEdges: \"path\" }\n\tLIMIT -9223372036854775808 \n"},
        {"modifier entity max", std::string("{") + entity +
                                    R"(,"return":{"entities":[0]},"modifiers":[{"type":"COUNT","selectedType":"entity",)"
                                    R"("selectedTypeId":9223372036854775807,"attributeIndex":-1}]})",
         "non-existing entity referenced in modifier", ""},
        {"modifier attribute min", std::string("{") + entity +
                                       R"(,"return":{"entities":[0]},"modifiers":[{"type":"COUNT","selectedType":"entity",)"
                                       R"("selectedTypeId":0,"attributeIndex":-9223372036854775808}]})",
         "non-existing attribute referenced in modifier", ""},
        {"limit past max", R"({"limit":9223372036854775808})", "limit: integer outside the 64-bit signed range", ""},
        {"depth past max", R"({"relations":[{"depth":{"max":9223372036854775808}}]})",
         "relations[0].depth.max: integer outside the 64-bit signed range", ""},
        {"limit past min", R"({"limit":-9223372036854775809})", "limit: integer outside the 64-bit signed range", ""},
    };
    for (const auto& c : cases) {
        const Outcome out = run(c.document);
        // The reader's message goes first: after a refusal the converter sees a zeroed record,
        // which converts, so its own error would be empty and hide the failure.
        const std::string& error = out.readError.empty() ? out.convertError : out.readError;
        EXPECT_EQ(error, c.error) << c.label;
        if (c.error.empty()) {
            EXPECT_NE(out.text.find(c.contains), std::string::npos) << c.label << "\n" << out.text;
            EXPECT_EQ(fuzzkit::CheckConversion(out.record), std::nullopt) << c.label;
        }
    }
}

// The rows also differ in what they leave out: the last has neither limit nor matchType and must
// still give the same text. A missing matchType therefore means an exact match, and a limit leaves
// no trace in a query without relations.
TEST(AdversarialDocuments, KeysInAnyCaseFillTheSameFields) {
    const struct {
        std::string_view label;
        std::string_view document;
    } cases[] = {
        {"as documented",
         R"({"return":{"entities":[0],"relations":[]},"entities":[{"type":"airports","constraints":[{"attribute":"state","value":"HI","dataType":"string","matchType":"exact"}]}],"limit":5000})"},
        {"capitals",
         R"({"RETURN":{"ENTITIES":[0],"RELATIONS":[]},"ENTITIES":[{"TYPE":"airports","CONSTRAINTS":[{"ATTRIBUTE":"state","VALUE":"HI","DATATYPE":"string","MATCHTYPE":"exact"}]}],"LIMIT":5000})"},
        {"small letters",
         R"({"return":{"entities":[0]},"entities":[{"type":"airports","constraints":[{"attribute":"state","value":"HI","datatype":"string","matchtype":"exact"}]}],"limit":5000})"},
        {"escaped letters",
         R"({"r\u0045turn":{"\u0065ntities":[0]},"entities":[{"TyPe":"airports","constraints":[{"attribute":"state","VALUE":"HI","dataType":"string"}]}]})"},
    };
    for (const auto& c : cases) {
        const Outcome out = run(c.document);
        EXPECT_EQ(out.readError, "") << c.label;
        EXPECT_EQ(out.text, entityOneAttributeQueryExactText) << c.label;
    }
    // A modifier in capitals, SELECTEDTYPEID included.
    const Outcome out = run(
        R"({"RETURN":{"ENTITIES":[0]},"ENTITIES":[{"TYPE":"airports","CONSTRAINTS":[{"ATTRIBUTE":"state","VALUE":"HI","DATATYPE":"string"}]}],)"
        R"("MODIFIERS":[{"TYPE":"SUM","SELECTEDTYPE":"entity","SELECTEDTYPEID":0,"ATTRIBUTEINDEX":0}]})");
    EXPECT_EQ(out.readError, "");
    // Both indices are 0, so the line must name n0 and its first constraint's attribute, state. A
    // key in capitals that went unrecognized would lose the modifier or change this ending.
    EXPECT_TRUE(out.text.ends_with(")\nRETURN SUM (n0[*].state)")) << out.text;
}

// The error gives the path in the documented spelling, with array positions, whichever spelling
// came first or second in the document. A third repetition changes nothing in the message.
TEST(AdversarialDocuments, KeysThatDifferOnlyInCaseAreRefused) {
    const struct {
        std::string_view document;
        std::string_view error;
    } cases[] = {
        {R"({"limit":1,"LIMIT":2})", "limit: key given twice"},
        {R"({"LIMIT":1,"limit":2})", "limit: key given twice"},
        {R"({"return":{"ENTITIES":[],"Entities":[]}})", "return.entities: key given twice"},
        {R"({"entities":[{"type":"a","TYPE":"b"}]})", "entities[0].type: key given twice"},
        {R"({"entities":[{"constraints":[{"value":"a","VALUE":"b"}]}]})", "entities[0].constraints[0].value: key given twice"},
        {R"({"relations":[{"ENTITYFROM":1,"entityfrom":2}]})", "relations[0].entityFrom: key given twice"},
        {R"({"relations":[{"depth":{"min":1,"MIN":2}}]})", "relations[0].depth.min: key given twice"},
        {R"({"modifiers":[{"selectedTypeId":1,"SelectedTypeID":2}]})", "modifiers[0].selectedTypeId: key given twice"},
        {R"({"entities":[],"Entities":[],"ENTITIES":[]})", "entities: key given twice"},
    };
    // The document serves as its own label, since the rows have no other name.
    for (const auto& c : cases) expectRefused(run(c.document), c.error, c.document);
}

TEST(AdversarialDocuments, BrokenBytesAreRefused) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view label;
        // Rows with a NUL need the sv suffix. Built from a plain literal, the view would end at
        // the first NUL: "{\"limit\":1}\0" would shrink from 12 bytes to 11 and become a valid
        // document.
        std::string_view document;
        std::string_view error;
    } cases[] = {
        {"invalid UTF-8 in a key", "{\"ent\xff" "ities\":[]}", "The input is not valid UTF-8"},
        {"invalid UTF-8 in an unknown key", "{\"i\xc3\":1}", "The input is not valid UTF-8"},
        {"invalid UTF-8 in a value", "{\"entities\":[{\"type\":\"air\xc3(ports\"}]}", "The input is not valid UTF-8"},
        {"overlong sequence", "{\"databaseName\":\"\xc0\xaf\"}", "The input is not valid UTF-8"},
        {"surrogate in UTF-8", "{\"databaseName\":\"\xed\xa0\x80\"}", "The input is not valid UTF-8"},
        {"cut sequence at a value's end", "{\"databaseName\":\"ab\xc3\"}", "The input is not valid UTF-8"},
        {"lone surrogate escape", R"({"databaseName":"\ud83d\u0041"})", "Problem while parsing a string"},
        {"NUL after the object", "{\"limit\":1}\0{\"limit\":2}"sv,
         "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."},
        {"NUL at the end", "{\"limit\":1}\0"sv,
         "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."},
        {"NUL inside a key", "{\"ent\0ities\":[]}"sv,
         "Within strings, some characters must be escaped, we found unescaped characters"},
        {"NUL inside a value", "{\"databaseName\":\"a\0b\"}"sv,
         "Within strings, some characters must be escaped, we found unescaped characters"},
        {"ends after a backslash", R"({"databaseName":"ab\)", "A string is opened, but never closed."},
        {"ends inside a \\u escape", R"({"databaseName":"ab\u00)", "A string is opened, but never closed."},
        {"ends between surrogates", R"({"databaseName":"ab\ud83d)", "A string is opened, but never closed."},
        {"ends inside a key's escape", R"({"limi\u)", "A string is opened, but never closed."},
    };
    for (const auto& c : cases) expectRefused(run(c.document), c.error, c.label);
}

TEST(AdversarialDocuments, EscapedNulReachesTheTextInsideItsQuotes) {
    const Outcome out = run(
        R"({"return":{"entities":[0]},"entities":[{"type":"a\u0000b","constraints":[{"attribute":"s\u0000t","value":"H\u0000I","dataType":"string"}]}]})");
    ASSERT_EQ(out.readError, "");
    using namespace std::string_view_literals;
    // The searched piece needs sv as well; without it the search would stop at "FOR x IN `a" and
    // pass even if the rest of the name were lost.
    EXPECT_NE(out.text.find("\tFOR x IN `a\0b` \n\tFILTER x.`s\0t` == \"H\0I\" \n"sv), std::string::npos);
    EXPECT_EQ(fuzzkit::CheckConversion(out.record), std::nullopt);
}

}  // namespace
