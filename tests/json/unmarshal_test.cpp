// The reader's decoding rules and its strict errors, as tables of documents.
#include "query2aql/json/unmarshal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/convertQuery_test.h"
#include "query2aql/json/detail/keyMatch.h"
#include "tests/json/nestedArrays.h"
#include "tests/json/recordDump.h"

using namespace query2aql;

namespace {

using namespace std::string_literals;
using entity::IncomingQueryJSON;
using jsontest::Dump;

// A modifier that carries "id", which fills nothing, and no "relations" key anywhere.
const std::string modifierWithIdDocument = R"json({
    "return": { "entities": [0] },
    "entities": [ { "type": "airports", "constraints": [
        { "attribute": "state", "value": "HI", "dataType": "string", "matchType": "exact" } ] } ],
    "limit": 5000,
    "modifiers": [ { "type": "COUNT", "selectedType": "entity", "id": 0, "attributeIndex": -1 } ]
})json";

// The record that modifierWithIdDocument must give. SelectedTypeID is 0 because the document has
// no selectedTypeId key, and both relations lists are left out because a field missing from the
// initializer stays empty, just as a key missing from the document leaves its field alone.
IncomingQueryJSON modifierWithIdRecord() {
    // Designated initializers must follow the order in which the struct declares its fields, so
    // moving a field there means moving it here. The constraint is filled by position instead:
    // attribute, value, data type, match type. Swapping two of those would still compile, since
    // all four are texts.
    return {
        .Return = {.Entities = {0}},
        .Entities = {{.Type = "airports", .Constraints = {{"state", "HI", "string", "exact"}}}},
        .Limit = 5000,
        .Modifiers = {{.Type = "COUNT", .SelectedType = "entity", .SelectedTypeID = 0, .AttributeIndex = -1}},
    };
}

// A record with every field set, to show what a read leaves alone.
IncomingQueryJSON filledRecord() {
    // The numbers all differ, so a value that lands in the wrong field shows in the dump as well
    // as one that is overwritten. None of them is 0, so a field reset to its default shows too.
    return {
        .DatabaseName = "kept",
        .Return = {.Entities = {7}, .Relations = {8}},
        .Entities = {{.Type = "kept", .Constraints = {{"a", "b", "c", "d"}}}},
        .Relations = {{.Type = "kept", .EntityFrom = 3, .EntityTo = 4, .Depth = {5, 6}, .Constraints = {}}},
        .Limit = 42,
        .Modifiers = {{.Type = "kept", .SelectedType = "kept", .SelectedTypeID = 9, .AttributeIndex = 10}},
    };
}

// One document that must be read, and the record it must give. The document is a std::string
// rather than a C string, so its length is carried along and does not depend on a terminator.
struct DecodeCase {
    std::string name;
    std::string document;
    // Names just the fields the document fills. The rest keep their defaults, so comparing whole
    // records also proves that nothing else was written.
    IncomingQueryJSON want;
};

// Reads each document twice, through json::Unmarshal and through a reader built with 0, and
// compares dumps of whole records. A new decoding rule needs one row here and is then held on both
// routes. A row may rely on zeros for the keys it leaves out, because each read starts from a
// fresh record.
TEST(Unmarshal, DecodesDocuments) {
    const DecodeCase cases[] = {
        {"built-in swap document: selectedTypeId fills SelectedTypeID",
         std::string(aql::modifierCountEntitySwapDocument),
         {
             .DatabaseName = "TweedeKamer",
             .Return = {.Entities = {0, 1}, .Relations = {0}},
             .Entities = {{.Type = "partijen"}, {.Type = "kamerleden"}},
             .Relations = {{.Type = "lid_van", .EntityFrom = 1, .EntityTo = 0, .Depth = {1, 1}}},
             .Limit = 5000,
             .Modifiers = {{.Type = "COUNT", .SelectedType = "entity", .SelectedTypeID = 1, .AttributeIndex = -1}},
         }},
        {"built-in two relations document",
         std::string(aql::twoRelationsDocument),
         {
             .Return = {.Entities = {0, 1, 2}, .Relations = {0, 1}},
             .Entities = {{.Type = "airports", .Constraints = {{"city", "New York", "string", "exact"}}},
                          {.Type = "airports", .Constraints = {{"city", "San Francisco", "string", "exact"}}},
                          {.Type = "airports", .Constraints = {{"state", "HI", "string", "exact"}}}},
             .Relations = {{.Type = "flights",
                            .EntityFrom = 2,
                            .EntityTo = 1,
                            .Depth = {1, 3},
                            .Constraints = {{"Day", "15", "int", "EQ"}}},
                           {.Type = "flights", .EntityFrom = 0, .EntityTo = -1, .Depth = {1, 1}}},
             .Limit = 5000,
         }},
        {"id fills nothing; no relations key leaves both lists empty", modifierWithIdDocument, modifierWithIdRecord()},
        {"keys in capitals", R"({"RETURN":{"ENTITIES":[0],"RELATIONS":[1]},"LIMIT":3,"DATABASENAME":"d",
            "ENTITIES":[{"TYPE":"t","CONSTRAINTS":[{"ATTRIBUTE":"a","VALUE":"v","DATATYPE":"d","MATCHTYPE":"m"}]}],
            "RELATIONS":[{"TYPE":"r","ENTITYFROM":-4,"ENTITYTO":2,"DEPTH":{"MIN":1,"MAX":2}}],
            "MODIFIERS":[{"TYPE":"SUM","SELECTEDTYPE":"relation","SELECTEDTYPEID":5,"ATTRIBUTEINDEX":6}]})",
         {
             .DatabaseName = "d",
             .Return = {.Entities = {0}, .Relations = {1}},
             .Entities = {{.Type = "t", .Constraints = {{"a", "v", "d", "m"}}}},
             .Relations = {{.Type = "r", .EntityFrom = -4, .EntityTo = 2, .Depth = {1, 2}}},
             .Limit = 3,
             .Modifiers = {{.Type = "SUM", .SelectedType = "relation", .SelectedTypeID = 5, .AttributeIndex = 6}},
         }},
        {"mixed case and the field names themselves",
         R"({"LiMiT":1,"Modifiers":[{"SelectedTypeID":2,"sElEcTeDtYpEiD_":3}],"eNtItIeS":[{"Type":"x"}]})",
         {.Entities = {{.Type = "x"}}, .Limit = 1, .Modifiers = {{.SelectedTypeID = 2}}}},
        {"escaped keys match like plain ones", R"({"\u006cimit":7,"\u0052eturn":{"entitie\u0053":[1]}})",
         {.Return = {.Entities = {1}}, .Limit = 7}},
        {"escapes in values are decoded",
         R"({"databaseName":"q\"b\\s\/n\n t\t r\r b\b f\f \u00e9\u20ac\ud83d\ude00 z\u0000z"})",
         {.DatabaseName = "q\"b\\s/n\n t\t r\r b\b f\f \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 z\0z"s}},
        {"raw UTF-8 passes unchanged", "{\"databaseName\":\"\xC3\xA9\xF0\x9F\x98\x80\"}",
         {.DatabaseName = "\xC3\xA9\xF0\x9F\x98\x80"}},
        {"absent keys leave zeros: entityFrom and entityTo 0, limit 0", R"({"relations":[{"type":"r"}]})",
         {.Relations = {{.Type = "r"}}}},
        {"integers at the 64-bit limits, and -0",
         R"({"limit":-9223372036854775808,"relations":[{"entityFrom":9223372036854775807,"entityTo":-0}]})",
         {.Relations = {{.EntityFrom = INT64_MAX, .EntityTo = 0}}, .Limit = INT64_MIN}},
        {"unknown keys are skipped however deep, with keys inside unchecked",
         R"({"x":{"limit":"no","a":1,"a":[[[{"b":null,"b":1.5e300}]]]},"y":[null,true,1.5,18446744073709551615],
             "limit":2,"entities":[{"id":{},"type":"t","extra":[]}]})",
         {.Entities = {{.Type = "t"}}, .Limit = 2}},
        {"fields in any order, each object's backwards",
         R"({"limit":9,"relations":[{"constraints":[{"matchType":"m","dataType":"d","value":"v","attribute":"a"}],
             "entityTo":2,"entityFrom":1,"depth":{"max":3,"min":2},"type":"r"}],
             "return":{"relations":[1],"entities":[0]},"databaseName":"db"})",
         {
             .DatabaseName = "db",
             .Return = {.Entities = {0}, .Relations = {1}},
             .Relations = {{.Type = "r",
                            .EntityFrom = 1,
                            .EntityTo = 2,
                            .Depth = {2, 3},
                            .Constraints = {{"a", "v", "d", "m"}}}},
             .Limit = 9,
         }},
        {"texts on either side of a string's inline room, escaped or not, the last at the document's end",
         R"({"entities":[{"type":"","constraints":[{"attribute":"a","value":"fourteen bytes",
             "dataType":"fifteen bytes!!","matchType":"sixteen bytes!!!"}]},{"type":"seventeen bytes!!",
             "constraints":[{"value":"\u0041\u0042\u0043\u0044\u0045\u0046\u0047\u0048\u0049\u004a\u004b\u004c\u004d\u004e\u004f"}]}],
             "databaseName":"fifteen\tbytes!!"})",
         {
             .DatabaseName = "fifteen\tbytes!!",
             .Entities = {{.Type = "", .Constraints = {{"a", "fourteen bytes", "fifteen bytes!!", "sixteen bytes!!!"}}},
                          {.Type = "seventeen bytes!!", .Constraints = {{.Value = "ABCDEFGHIJKLMNO"}}}},
         }},
        {"empty object", "{}", {}},
        {"blanks, tabs, carriage returns and line feeds between tokens", " \t\r\n{ \"limit\" \t:\r\n 4 \n}\n\t \r",
         {.Limit = 4}},
        {"keys that differ in more than case are distinct",
         R"({"id":1,"ids":2,"[":3,"{":4,"_":5,"\u007f":6,"@":7,"`":8})", {}},
        {"folding is ASCII only: a dotless i is no i", R"({"l\u0131mit":5,"L\u0130MIT":6})", {}},
        {"a name with a byte more, a byte less or a NUL after it is no name",
         R"({"limi":1,"limitt":2,"limit\u0000":3,"entitie":[],"entitiesx":[],"databaseNam":"x",
             "databaseName\u0000":"y","relations":[{"entityFrox":4,"entityTx":5,"entityTo\u0000":6,
             "constraints\u0000":7,"typ":"t"}]})",
         {.Relations = {{}}}},
        {"many distinct unknown keys", R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,
            "ka":0,"kb":0,"limit":1})",
         {.Limit = 1}},
        {"duplicate keys in sibling objects are no repeat", R"({"entities":[{"type":"a","id":1},{"type":"b","id":2}]})",
         {.Entities = {{.Type = "a"}, {.Type = "b"}}}},
        {"nesting of 1024 levels under an unknown key", jsontest::NestedArrays("x", 1023), {}},
        {"numbers beyond 64 bits or a double under unknown keys",
         R"({"extra":{"id":18446744073709551616},"x":[-9223372036854775809,1e400,-1e400,1E+999,1.8e308,
             123456789012345678901234567890,123456789012345678901234567890.5,1e-400],"limit":1})",
         {.Limit = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IncomingQueryJSON got;
        auto status = json::Unmarshal(c.document, got);
        // Stops the whole test at the first document refused, since a record from a failed read
        // has nothing to compare. The message after the macro is evaluated on failure alone, which
        // matters because error() may be asked for only when the status holds no value.
        ASSERT_TRUE(status.has_value()) << status.error().Message();
        // Comparing the dumps rather than the records makes a mismatch print as text with one
        // top-level field a line, with NULs and non-ASCII bytes escaped.
        EXPECT_EQ(Dump(c.want), Dump(got));

        // A reader that tries the one pass first on every document agrees.
        json::Reader onePass(0);
        // A second fresh record is needed: a read changes just the fields its document gives, so
        // reusing got would let values from the first read hide a field that this one failed to
        // fill.
        IncomingQueryJSON viaOnePass;
        ASSERT_TRUE(onePass.Read(c.document, viaOnePass).has_value());
        EXPECT_EQ(Dump(c.want), Dump(viaOnePass)) << "one pass";
    }
}

// A document that must be refused and the whole message expected. Some documents hold NUL bytes,
// written with the s suffix so that the literal's full length is kept; without the suffix the text
// would end at the first NUL and the case would test a different document.
struct ErrorCase {
    std::string document;
    std::string message;
};

// Unknown keys k00 .. k19 followed by the given ones: enough keys that the
// repeat check sorts them.
std::string manyKeys(std::string_view tail) {
    std::string document = "{";
    // Adding 100 and dropping the first digit pads the number to two places: i = 7 gives "107",
    // then "07", so the key is k07. Each pair ends in a comma, so the tail must hold at least one
    // pair; an empty tail would leave a comma before the closing brace, which is a syntax error.
    for (int i = 0; i < 20; ++i) document += "\"k" + std::to_string(100 + i).substr(1) + "\":0,";
    document += tail;
    document += "}";
    return document;
}

// Each document goes through three reads: into a zeroed record, into a filled one, and into a
// filled one by the one-pass reader. All three must refuse it and leave the record as it was, and
// the first and the last are held to the same message, so the route taken cannot be told from the
// error.
TEST(Unmarshal, RefusesWithOneLineMessage) {
    // These texts, up to the one about UTF-8, are simdjson's own error sentences and are compared
    // word for word. A library upgrade that rewords one fails the cases here without the reader's
    // behaviour having changed.
    const std::string stringOpen = "A string is opened, but never closed.";
    const std::string structure =
        "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc.";
    const std::string badNumber = "Problem while parsing a number";
    const std::string badString = "Problem while parsing a string";
    const std::string badUTF8 = "The input is not valid UTF-8";
    // The top-level object counts as a level. NestedArrays with 1023 arrays therefore makes
    // exactly 1024 levels and is within the limit, while 1024 arrays make 1025 and are refused.
    const std::string tooDeep = "document nests deeper than 1024 levels";
    // A repeated field is named in its usual spelling, so a second "LIMIT" is reported as limit,
    // but an unknown key is named as its second occurrence spells it, so "id" then "ID" gives ID.
    // The repeat is reported before the value is looked at: a second limit holding a text is a
    // repeat, not a wrong type. Where two keys repeat, the first repeat in the text wins: with
    // "zz", "ZZ" and then "k19" the message names ZZ, although k19 sorts before it.
    const ErrorCase cases[] = {
        // The wrong JSON kind, null included, at every level of the record.
        {R"({"limit":"5"})", "limit: want integer, got string"},
        {R"({"limit":null})", "limit: want integer, got null"},
        {R"({"limit":true})", "limit: want integer, got boolean"},
        {R"({"databaseName":5})", "databaseName: want string, got integer"},
        {R"({"databaseName":[]})", "databaseName: want string, got array"},
        {R"({"databaseName":null})", "databaseName: want string, got null"},
        {R"({"return":[]})", "return: want object, got array"},
        {R"({"return":{"entities":[0,"1"]}})", "return.entities[1]: want integer, got string"},
        {R"({"return":{"relations":{}}})", "return.relations: want array, got object"},
        {R"({"entities":{}})", "entities: want array, got object"},
        {R"({"entities":[null]})", "entities[0]: want object, got null"},
        {R"({"entities":[{"type":"a"},{"constraints":[{},{"value":1}]}]})",
         "entities[1].constraints[1].value: want string, got integer"},
        {R"({"entities":[{"constraints":[{"attribute":"a","dataType":false}]}]})",
         "entities[0].constraints[0].dataType: want string, got boolean"},
        {R"({"entities":[{"constraints":[{"matchType":{}}]}]})",
         "entities[0].constraints[0].matchType: want string, got object"},
        {R"({"relations":[{},{"depth":{"min":"1"}}]})", "relations[1].depth.min: want integer, got string"},
        {R"({"relations":[{"depth":[]}]})", "relations[0].depth: want object, got array"},
        {R"({"relations":[{"entityTo":"0"}]})", "relations[0].entityTo: want integer, got string"},
        {R"({"relations":[{"constraints":[{"attribute":null}]}]})",
         "relations[0].constraints[0].attribute: want string, got null"},
        {R"({"modifiers":[{"type":"COUNT","selectedType":1}]})", "modifiers[0].selectedType: want string, got integer"},
        {R"({"modifiers":[{"attributeIndex":null}]})", "modifiers[0].attributeIndex: want integer, got null"},
        // Numbers where an integer belongs.
        {R"({"limit":1.5})", "limit: want integer, got number with fraction or exponent"},
        {R"({"limit":1.0})", "limit: want integer, got number with fraction or exponent"},
        {R"({"limit":1e3})", "limit: want integer, got number with fraction or exponent"},
        {R"({"limit":-0.0})", "limit: want integer, got number with fraction or exponent"},
        {R"({"modifiers":[{"selectedTypeId":2E0}]})",
         "modifiers[0].selectedTypeId: want integer, got number with fraction or exponent"},
        {R"({"limit":9223372036854775808})", "limit: integer outside the 64-bit signed range"},
        {R"({"relations":[{"depth":{"max":18446744073709551615}}]})",
         "relations[0].depth.max: integer outside the 64-bit signed range"},
        // Numbers beyond what 64 bits or a double hold, in a field.
        {R"({"limit":18446744073709551616})", "limit: integer outside the 64-bit signed range"},
        {R"({"limit":-9223372036854775809})", "limit: integer outside the 64-bit signed range"},
        {R"({"limit":123456789012345678901234567890})", "limit: integer outside the 64-bit signed range"},
        {R"({"return":{"entities":[0,-99999999999999999999]}})",
         "return.entities[1]: integer outside the 64-bit signed range"},
        {R"({"limit":1e400})", "limit: want integer, got number with fraction or exponent"},
        {R"({"databaseName":-1e400})", "databaseName: want string, got number"},
        {R"({"databaseName":18446744073709551616})", "databaseName: want string, got integer"},
        {R"({"entities":[1E+999]})", "entities[0]: want object, got number"},
        // Numbers whose grammar breaks, also after one beyond range.
        {R"({"limit":01})", badNumber},
        {R"({"x":1e400,"limit":-})", badNumber},
        {R"({"x":1e400} x)", structure},
        // A key given twice: one field in any capitalisation or escaping, or one unknown key.
        {R"({"limit":1,"limit":2})", "limit: key given twice"},
        {R"({"limit":1,"LIMIT":2})", "limit: key given twice"},
        {R"({"Limit":1,"limit":2})", "limit: key given twice"},
        {R"({"limit":1,"\u006Cimit":"not even an integer"})", "limit: key given twice"},
        {R"({"return":{"entities":[],"Entities":[]}})", "return.entities: key given twice"},
        {R"({"modifiers":[{"selectedTypeId":1,"SelectedTypeID":1}]})", "modifiers[0].selectedTypeId: key given twice"},
        {R"({"relations":[{"depth":{"min":1,"MIN":1}}]})", "relations[0].depth.min: key given twice"},
        {R"({"relations":[{"type":"a","depth":{},"entityTo":1,"type":"b"}]})", "relations[0].type: key given twice"},
        {R"({"relations":[{"entityTo":1,"type":"a","entityTo":2}]})", "relations[0].entityTo: key given twice"},
        {R"({"id":1,"id":2})", "id: key given twice"},
        {R"({"id":1,"ID":2})", "ID: key given twice"},
        {R"({"modifiers":[{"id":0,"type":"COUNT","iD":1}]})", "modifiers[0].iD: key given twice"},
        {R"({"a b":1,"a b":2})", R"(["a b"]: key given twice)"},
        {R"({"return":{"\n\"":1,"\n\"":2}})", R"(return["\u000a\""]: key given twice)"},
        {R"({"":1,"":2})", R"([""]: key given twice)"},
        {"{\"" + std::string(70, 'a') + "-\":1,\"" + std::string(70, 'A') + "-\":2}",
         "[\"" + std::string(64, 'A') + "...\"]: key given twice"},
        {manyKeys(R"("K07":1)"), "K07: key given twice"},
        {manyKeys(R"("zz":1,"ZZ":1,"k19":1)"), "ZZ: key given twice"},
        // Text that is not UTF-8, and surrogate escapes that pair with nothing.
        {"{\"databaseName\":\"\xFF\"}", badUTF8},
        {"{\"\xC3\":1}", badUTF8},
        {"{\"x\":[\"\xED\xA0\x80\"]}", badUTF8},
        {"{\"x\":\"\xF4\x90\x80\x80\"}", badUTF8},
        {R"({"databaseName":"\ud800"})", badString},
        {R"({"databaseName":"\udc00"})", badString},
        {R"({"x":"\ud800\u0041"})", badString},
        {R"({"databaseName":"\ud800x"})", badString},
        {R"({"databaseName":"\x41"})", badString},
        // Nesting.
        {jsontest::NestedArrays("x", 1024), tooDeep},
        {jsontest::NestedArrays("entities", 1024), tooDeep},
        {jsontest::NestedArrays("entities", 1023), "entities[0]: want object, got array"},
        // Anything after the top-level object.
        {R"({} x)", structure},
        {R"({}{})", structure},
        {R"({"limit":1} 1)", structure},
        {"{}\0"s, structure},
        {"{\"limit\":1}\n\0\n"s, structure},
        // Other bytes where none belong.
        {"{\"databaseName\":\"a\0b\"}"s, "Within strings, some characters must be escaped, we found unescaped characters"},
        {"{\"limit\":1,\0\"x\":2}"s, structure},
        {"\xEF\xBB\xBF{}", "document begins with a byte order mark"},
        {"\xEF\xBB\xBF", "document begins with a byte order mark"},
        // The top level.
        {"[]", "top level: want object, got array"},
        {R"("x")", "top level: want object, got string"},
        {"null", "top level: want object, got null"},
        {"-5", "top level: want object, got integer"},
        {"", "empty document"},
        {" \t\r\n ", "empty document"},
        // Syntax.
        {R"({"limit":1,})", structure},
        {R"({"limit")", structure},
        {R"({"limit":)", structure},
        {R"({limit:1})", structure},
        {R"({"databaseName":"abc)", stringOpen},
        {R"({"databaseName":"abc\)", stringOpen},
        {R"({"databaseName":"\u12)", stringOpen},
    };
    // Both dumps are made once, before any read, so that every case is compared with a state no
    // read could have touched.
    const std::string fresh = Dump(IncomingQueryJSON{});
    const std::string filled = Dump(filledRecord());
    for (const auto& c : cases) {
        // PrintToString escapes control bytes and bytes outside ASCII, so documents with NULs or
        // broken UTF-8 can still be told apart in the test log.
        SCOPED_TRACE(testing::Message() << "document: " << testing::PrintToString(c.document));
        IncomingQueryJSON zeroed;
        auto status = json::Unmarshal(c.document, zeroed);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(c.message, status.error().Message());
        // Catches a reader that stores values as it goes: for a document that gives limit 1 and
        // then repeats the key, Limit would be left at 1 here.
        EXPECT_EQ(fresh, Dump(zeroed)) << "a zeroed record must stay zeroed";
        const errors::Kind kind = status.error().Kind();
        // Only faults in the text itself have a position. The empty document is left out, by its
        // message rather than its size, because a document of blanks gives the same message and
        // has no byte at fault either. A lone byte order mark does count and must have a place.
        if ((kind == errors::Kind::Syntax || kind == errors::Kind::Depth) && c.message != "empty document") {
            EXPECT_TRUE(status.error().Place().Position.has_value()) << "the scan finds no place for the parser's error";
        }

        // The zeroed record cannot show a reader that clears fields before it fails, since they
        // were zero already. Starting from a filled record does.
        IncomingQueryJSON given = filledRecord();
        EXPECT_FALSE(json::Unmarshal(c.document, given).has_value());
        EXPECT_EQ(filled, Dump(given)) << "a refused document must change nothing";

        // A reader that tries the one pass first on every document refuses alike.
        json::Reader onePass(0);
        // The filled record serves again, so that one comparison catches both a value stored too
        // early and a field cleared on the way to the error.
        IncomingQueryJSON viaOnePass = filledRecord();
        auto onePassStatus = onePass.Read(c.document, viaOnePass);
        ASSERT_FALSE(onePassStatus.has_value());
        EXPECT_EQ(c.message, onePassStatus.error().Message()) << "one pass";
        EXPECT_EQ(filled, Dump(viaOnePass)) << "one pass";
    }
}

// Every failure says what kind it is and, where the reader knows it, where:
// the key path for a fault in a value, the place in the text for a syntax
// error.
TEST(Unmarshal, ErrorsHaveAKindAndAPlace) {
    using errors::Kind;
    // The path is checked apart from the message, because callers can read it from the error's
    // place without parsing text. It is empty for a fault in the top level itself as well as for
    // faults in the text.
    struct Case {
        std::string document;
        Kind kind;
        std::string path;
    };
    // Holds at least one document for each of the kinds WrongType, OutOfRange, RepeatedKey, Depth
    // and Syntax. A path ends at the value at fault and not at the object around it, and a key
    // that is no plain name appears in brackets and quotes.
    const Case cases[] = {
        {R"({"limit":"5"})", Kind::WrongType, "limit"},
        {R"({"limit":1.5})", Kind::WrongType, "limit"},
        {"[]", Kind::WrongType, ""},
        {R"({"entities":[{"constraints":[{},{"value":1}]}]})", Kind::WrongType, "entities[0].constraints[1].value"},
        {R"({"relations":[{"depth":{"max":18446744073709551615}}]})", Kind::OutOfRange, "relations[0].depth.max"},
        {R"({"return":{"entities":[],"Entities":[]}})", Kind::RepeatedKey, "return.entities"},
        {R"({"modifiers":[{"id":0,"iD":1}]})", Kind::RepeatedKey, "modifiers[0].iD"},
        {R"({"a b":1,"a b":2})", Kind::RepeatedKey, R"(["a b"])"},
        {jsontest::NestedArrays("x", 1024), Kind::Depth, ""},
        {R"({"limit":1,})", Kind::Syntax, ""},
        {"", Kind::Syntax, ""},
        {"\xEF\xBB\xBF{}", Kind::Syntax, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.document));
        IncomingQueryJSON query;
        auto status = json::Unmarshal(c.document, query);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(c.kind, status.error().Kind());
        EXPECT_EQ(c.path, status.error().Place().Path);
        // A document of blanks alone is missing as a whole, and breaks at no place.
        const bool textFault = (c.kind == Kind::Syntax || c.kind == Kind::Depth) && !c.document.empty();
        // An equality rather than a one-way check: a wrong type, an integer out of range or a
        // repeated key must report no position, just as a syntax or depth error must report one.
        EXPECT_EQ(textFault, status.error().Place().Position.has_value());
    }
}

// A syntax error's place: the first byte where the text breaks, as a byte
// offset and a 1-based line and column, and what should have stood there.
TEST(Unmarshal, SyntaxErrorsSayWhereTheTextBreaks) {
    struct Case {
        std::string name;
        std::string document;
        std::size_t offset, line, column;
        std::string expected;
    };
    const Case cases[] = {
        {"on the first line", R"({"limit":1,})", 11, 1, 12, "a key"},
        {"a missing comma", "{\n  \"limit\": 1\n  \"x\": 2\n}", 17, 3, 3, "',' or '}'"},
        {"on the last line", "{\n\"a\": 1,\n\"b\": [1, 2, ]}", 22, 3, 13, "a value"},
        {"a missing colon", R"({"a" 1})", 5, 1, 6, "':'"},
        {"an array's items", R"({"a":[1 2]})", 8, 1, 9, "',' or ']'"},
        {"an object left open", "{\"a\":1\n", 7, 2, 1, "',' or '}'"},
        {"a first key", R"({,})", 1, 1, 2, "a key or '}'"},
        {"after the top level", "{}\n x", 4, 2, 2, "the end of the document"},
        {"a literal", R"({"limit":tru})", 9, 1, 10, "true"},
        {"a number", R"({"limit":-})", 10, 1, 11, "a digit"},
        {"a number's leading zero", R"({"limit":01})", 10, 1, 11, "',' or '}'"},
        {"inside a string: a bad escape", R"({"a":"x\qy"})", 7, 1, 8, "an escape"},
        {"inside a string: a lone surrogate", R"({"a":"\ud800x"})", 12, 1, 13, "a \\u escape of a low surrogate"},
        {"a line feed inside a string", "{\"a\":\"x\ny\"}", 7, 1, 8, "an escape"},
        {"after an escaped line feed inside a string", "{\"a\":\"x\\ny\",\n\"b\":\"\\q\"}", 18, 2, 6, "an escape"},
        {"bytes that are no UTF-8, after a line feed", "{\"a\":\n\"\xFF\"}", 7, 2, 2, "valid UTF-8"},
        {"a string never closed", "{\"a\":\n\"abc", 10, 2, 5, "'\"'"},
        {"a byte order mark", "\xEF\xBB\xBF{}", 0, 1, 1, "a value"},
        {"nesting too deep", jsontest::NestedArrays("x", 1024), 1028, 1, 1029, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IncomingQueryJSON query;
        auto status = json::Unmarshal(c.document, query);
        ASSERT_FALSE(status.has_value());
        const errors::Place& place = status.error().Place();
        // Position is optional and is dereferenced below, so a missing one has to end the test
        // here; an EXPECT would go on and read an empty optional.
        ASSERT_TRUE(place.Position.has_value()) << status.error().Message();
        EXPECT_EQ(c.offset, place.Position->Offset);
        EXPECT_EQ(c.line, place.Position->Line);
        EXPECT_EQ(c.column, place.Position->Column);
        EXPECT_EQ(c.expected, place.Expected);
    }
}

// An object in the document is merged into the record, while a list replaces the old one whole.
// Return.Entities therefore keeps its 7 though "return" is given, and the new entity starts from
// defaults: it does not inherit the constraints of the entity that stood at its index.
TEST(Unmarshal, ChangesOnlyTheFieldsTheDocumentGives) {
    IncomingQueryJSON query = filledRecord();
    auto status = json::Unmarshal(R"({"limit":-1,"return":{"relations":[]},"entities":[{"type":"new"}]})", query);
    ASSERT_TRUE(status.has_value()) << status.error().Message();
    IncomingQueryJSON want = filledRecord();
    want.Limit = -1;
    // A list given as empty clears the field, which is different from a list not given at all;
    // Return.Entities shows the other case.
    want.Return.Relations = {};
    want.Entities = {{.Type = "new"}};
    EXPECT_EQ(Dump(want), Dump(query));
}

// A record that would take more heap than the read's budget refuses its
// document, at the list or text that would go past it, before it is made.
TEST(Reader, RefusesARecordBeyondItsBudget) {
    // Measured with sizeof, so the budgets below follow the structs when fields are added. From
    // here on the name entity means this number, yet entity:: on the next line still finds the
    // namespace, because lookup before :: passes over variables.
    const std::size_t entity = sizeof(entity::QueryEntityStruct);
    const std::size_t constraint = sizeof(entity::QueryConstraintStruct);
    const std::string longName(100, 'n');
    const std::string two = R"({"entities":[{"type":"a"},{"type":"b"}]})";
    // A case without a message must be read; one with a message must be refused with exactly that
    // text and the kind TooLarge.
    struct Case {
        std::string document;
        // The first number is granted for each byte of the document and the second once for the
        // whole read; the budget is their sum.
        json::RecordBudget budget;
        std::string message;  // empty: read
    };
    // The document named two is 40 bytes long. If an entity takes 56 bytes, the pair needs 112,
    // and 112 / 40 rounds down to 2: 3 a byte grants 120 and is enough, 1 a byte grants 40 and is
    // not. The nested case leaves room for the entity and one constraint of two, so the inner list
    // is the one refused. A text of 100 bytes needs 101, one more for its terminator.
    const Case cases[] = {
        {two, {0, 2 * entity}, ""},
        {two, {0, 2 * entity - 1},
         "entities: the record outgrows the reader's budget of " + std::to_string(2 * entity - 1) + " bytes"},
        {two, {2 * entity / two.size() + 1, 0}, ""},
        {two, {2 * entity / two.size() - 1, 0},
         "entities: the record outgrows the reader's budget of " +
             std::to_string((2 * entity / two.size() - 1) * two.size()) + " bytes"},
        {R"({"entities":[{"constraints":[{},{}]}]})", {0, entity + constraint},
         "entities[0].constraints: the record outgrows the reader's budget of " + std::to_string(entity + constraint) +
             " bytes"},
        {R"({"databaseName":")" + longName + R"("})", {0, 100}, "databaseName: the record outgrows the reader's budget of 100 bytes"},
        {R"({"databaseName":")" + longName + R"("})", {0, 101}, ""},
        {R"({"databaseName":"fifteen bytes!!"})", {0, 0}, ""},  // kept in the string's own room
        {R"({"x":[{},{},{},{}],"limit":1})", {0, 0}, ""},      // skipped values take nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document + " within " + std::to_string(c.budget.PerDocumentByte) + " a byte and " +
                     std::to_string(c.budget.Fixed));
        // No document here is as long as the first threshold, so that reader does not take the one
        // pass, while 0 makes the other try it on every document. Both must count the same bytes,
        // or the same document would be refused or read depending on its length.
        for (const std::size_t onePassFrom : {std::size_t{1} << 30, std::size_t{0}}) {
            json::Reader reader(onePassFrom);
            IncomingQueryJSON query;
            auto status = reader.Read(c.document, query, {.Budget = c.budget});
            if (c.message.empty()) {
                EXPECT_TRUE(status.has_value()) << status.error().Message();
                // For a document within its budget, being read is all that is asked; the checks
                // below call error() and would be wrong on a status that holds a value.
                continue;
            }
            ASSERT_FALSE(status.has_value());
            EXPECT_EQ(c.message, status.error().Message());
            EXPECT_EQ(errors::Kind::TooLarge, status.error().Kind());
            // The budget runs out partway through building the record, so this holds the reader to
            // handing over nothing from the part already built.
            EXPECT_EQ(Dump(IncomingQueryJSON{}), Dump(query));
        }
    }
}

// The default budget, 8 bytes a byte of the document and 64 MB: a list of
// empty constraint objects makes a record 43 times its document.
TEST(Reader, DefaultBudgetRefusesAnOutsizedRecord) {
    std::string document = R"({"entities":[{"constraints":[{})";
    // The document comes to 2,100,035 bytes, so the default budget is 16,800,280 bytes and 64 MB,
    // about 84 million. At 128 bytes a constraint the 700,001 of them need about 90 million. The
    // count has to be this high: with fewer than about half a million constraints the fixed 64 MB
    // alone would cover the record, and the document would be read.
    for (int i = 0; i < 700'000; ++i) document += ",{}";
    document += "]}]}";
    IncomingQueryJSON query;
    auto status = json::Unmarshal(document, query);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(errors::Kind::TooLarge, status.error().Kind());
    EXPECT_EQ("entities[0].constraints", status.error().Place().Path);
    // The same document is read once the allowance for each byte is raised, which proves that the
    // budget alone refused it. Fixed is not named and so keeps its default. Using query again is
    // fine because the refused read left it unchanged.
    ASSERT_TRUE(json::Unmarshal(document, query, {.Budget = {.PerDocumentByte = 64}}).has_value());
    EXPECT_EQ(700'001u, query.Entities[0].Constraints.size());
}

// A document with a number that must be rewritten to be parsed is copied
// first: ReadPadded leaves the caller's bytes as they were.
TEST(Reader, ReadPaddedLeavesTheCallersBytes) {
    std::string buffer = R"({"x":1e400,"limit":2})";
    // Taken before the padding is appended: the view given to ReadPadded must cover the document
    // alone, with the padding lying behind it in the same buffer.
    const std::size_t length = buffer.size();
    buffer.append(json::Reader::Padding, '\0');
    // The copy includes the padding, so the comparison at the end also shows a write past the
    // document's end. 1e400 is beyond a double but stands under an unknown key, so it must be
    // skipped rather than refused, and that is what calls for the rewriting.
    const std::string before = buffer;
    json::Reader reader;
    IncomingQueryJSON query;
    ASSERT_TRUE(reader.ReadPadded({buffer.data(), length}, query).has_value());
    EXPECT_EQ(2, query.Limit);
    EXPECT_EQ(before, buffer);
}

// The keys that name no field, as paths in document order, when asked for.
TEST(Reader, CollectsUnknownKeysWhenAsked) {
    struct Case {
        std::string document;
        std::vector<std::string> want;
    };
    // The search stops at an unknown key: what lies under it is not listed, so {"x":{"y":1}} gives
    // the path of x and nothing for y. A field in other capitals, such as LIMIT, is known and does
    // not appear.
    const Case cases[] = {
        {R"({"limit":1})", {}},
        {R"({"entites":[],"limit":1})", {"entites"}},
        {R"({"databaseName":"d","zzz":1,"limit":2,"modifier":[]})", {"zzz", "modifier"}},
        {R"({"entities":[{"typ":"a","type":"b"},{"x":{"y":1}}],"return":{"nodes":[0]}})",
         {"entities[0].typ", "entities[1].x", "return.nodes"}},
        {R"({"relations":[{},{"depth":{"mn":1,"max":2},"constraints":[{"attr":"a"}]}]})",
         {"relations[1].depth.mn", "relations[1].constraints[0].attr"}},
        // Texts and numbers, in and out of the usual order, before the
        // objects and lists that hold the keys.
        {R"({"relations":[{"TYPE":"t","entityTo":1,"entityFrom":0,"depth":{"max":2,"mx":3},)"
         R"("constraints":[{"value":"v","attribute":"a","valu":"w"}]}]})",
         {"relations[0].depth.mx", "relations[0].constraints[0].valu"}},
        {R"({"a b":1,"\n":2,"LIMIT":3})", {R"(["a b"])", R"(["\u000a"])"}},
        // A failed read leaves the list empty.
        {R"({"x":1,"limit":"5"})", {}},
        {R"({"x":1,"limit":5)", {}},
    };
    // Both readers are kept for all cases, so a path left in a reader by one document would turn
    // up in the list of the next.
    json::Reader reader;
    json::Reader onePass(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        for (json::Reader* r : {&reader, &onePass}) {
            // The stale entry proves that the reader empties the list itself, also when the read
            // fails, and does not append to what the caller left there.
            std::vector<std::string> keys = {"left from before"};
            IncomingQueryJSON query;
            (void)r->Read(c.document, query, {.UnknownKeys = &keys});
            // Checked whether the read succeeded or not; the status is dropped on purpose, since
            // the last two cases are meant to fail and must leave an empty list.
            EXPECT_EQ(c.want, keys);
        }
    }
}

// With a most, the first unknown keys in document order are listed and the
// others only counted; a read that fails lists and counts none.
TEST(Reader, ListsAtMostTheUnknownKeysAskedFor) {
    // The listed keys and the number left out add up to all unknown keys of a document that is
    // read, and to zero for one that is refused.
    struct Case {
        std::string document;
        std::size_t most;
        std::vector<std::string> want;
        std::size_t leftOut;
    };
    // Has four unknown keys, a, b, c and d; e lies under d and is not counted. With a most of 2
    // the list takes a and entities[0].b, and the other two are only counted. A most of 0 means
    // that none are listed, not that there is no limit.
    const std::string keys = R"({"a":1,"entities":[{"b":2,"type":"t","c":3}],"d":{"e":4},"limit":1})";
    const Case cases[] = {
        {keys, 0, {}, 4},
        {keys, 2, {"a", "entities[0].b"}, 2},
        {keys, 4, {"a", "entities[0].b", "entities[0].c", "d"}, 0},
        {keys, 100, {"a", "entities[0].b", "entities[0].c", "d"}, 0},
        {R"({"limit":1})", 0, {}, 0},
        // Keys past the most are still held to being distinct.
        {R"({"a":1,"b":2,"B":3})", 1, {}, 0},
        {R"({"a":1,"b":2,"c":3,"limit":"5"})", 1, {}, 0},
    };
    json::Reader reader;
    json::Reader onePass(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document + ", most " + std::to_string(c.most));
        for (json::Reader* r : {&reader, &onePass}) {
            std::vector<std::string> listed = {"left from before"};
            // A value that no case expects, so a reader that forgets to set the count is seen even
            // where the right answer is 0.
            std::size_t leftOut = 99;
            IncomingQueryJSON query;
            (void)r->Read(c.document, query,
                          {.UnknownKeys = &listed, .MaxUnknownKeys = c.most, .UnknownKeysLeftOut = &leftOut});
            EXPECT_EQ(c.want, listed);
            EXPECT_EQ(c.leftOut, leftOut);
        }
    }
}

// A reader used again and again must carry nothing from one document to the
// next: not the keys of an object it left on an error, nor the size of a
// larger document.
TEST(Reader, CarriesNothingOverBetweenReads) {
    json::Reader reader;
    // Its "id" is the same unknown key that the refused entity below has already passed when its
    // type fails. If the reader kept that key, this document would be refused as giving id twice.
    const std::string small = R"({"limit":3,"id":1})";
    struct Step {
        std::string document;
        std::string message;  // empty: must succeed with Limit 3
    };
    // The order is the test: each refused document, and the one of over 100,000 bytes, is followed
    // directly by the small one, which must still give Limit 3. A new failing step should be
    // followed by small as well. The longer documents also give limit 3, so one check serves all
    // steps that succeed.
    const Step steps[] = {
        {small, ""},
        {R"({"entities":[{"id":1,"type":5}]})", "entities[0].type: want string, got integer"},
        {small, ""},
        {manyKeys(R"("limit":3,"entities":[{"x":1,"y":2}])"), ""},
        {"{\"databaseName\":\"" + std::string(100000, 'x') + "\",\"limit\":3}", ""},
        {small, ""},
        {R"({"limit":3)", "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."},
        {small, ""},
        {"", "empty document"},
        {small, ""},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        // Fresh at each step, so a Limit of 3 must come from this read and cannot remain from the
        // step before.
        IncomingQueryJSON query;
        auto status = reader.Read(steps[i].document, query);
        if (steps[i].message.empty()) {
            ASSERT_TRUE(status.has_value()) << status.error().Message();
            EXPECT_EQ(3, query.Limit);
        } else {
            ASSERT_FALSE(status.has_value());
            EXPECT_EQ(steps[i].message, status.error().Message());
        }
    }
}

// ReadPadded parses the caller's bytes in place; what lies in the padding
// must not count, even bytes that would close or continue the document.
TEST(Reader, ReadPaddedIgnoresThePaddingBytes) {
    // Each of these bytes could change the meaning if it were read: a brace, bracket or quote
    // could close something left open, a digit could lengthen a number, and a NUL or a blank could
    // pass for an end.
    for (const char pad : {'\0', '}', ']', '"', '1', ' '}) {
        SCOPED_TRACE(testing::Message() << "padding byte " << int(pad));
        json::Reader reader;
        std::string buffer = R"({"limit":12,"databaseName":"abc"})";
        // Marks where the document ends within the buffer; the reader is told this length and must
        // not look for an end of its own.
        const std::size_t length = buffer.size();
        buffer.append(json::Reader::Padding, pad);
        IncomingQueryJSON query;
        auto status = reader.ReadPadded({buffer.data(), length}, query);
        ASSERT_TRUE(status.has_value()) << status.error().Message();
        EXPECT_EQ(12, query.Limit);
        EXPECT_EQ("abc", query.DatabaseName);

        // The same document cut inside its last text, so the string and the object are both left
        // open. It must be refused even when the padding consists of quotes or braces.
        const std::string cut = R"({"limit":12,"databaseName":"ab)";
        buffer.replace(0, cut.size(), cut);
        // The first document was 33 bytes and this one is 30, so three of its bytes and the old
        // padding still follow. Replacing all of them leaves exactly the cut document and a full
        // run of padding, and no leftover quote or brace from the first document.
        buffer.replace(cut.size(), buffer.size() - cut.size(), json::Reader::Padding, pad);
        IncomingQueryJSON untouched;
        EXPECT_FALSE(reader.ReadPadded({buffer.data(), cut.size()}, untouched).has_value());
        // The limit of 12 stands whole before the cut, so a reader that stored it on the way would
        // show it here.
        EXPECT_EQ(0, untouched.Limit);
    }
}

// Checks equality and ordering together, because the search for repeated keys sorts them: if the
// two disagreed on which keys are the same, equal keys might not end up next to each other.
TEST(KeyMatch, FoldsASCIILettersOnly) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"entityFrom", "ENTITYFROM", true},
        {"a", "A", true},
        {"z", "Z", true},
        {"[", "{", false},  // 0x5B and 0x7B differ by the case bit, but are no letters
        {"@", "`", false},
        {"_", "\x7F", false},
        {"\xC0", "\xE0", false},  // Latin-1 capital and small A grave: not ASCII
        {"a", "aa", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(c.a)) << " vs "
                                        << testing::PrintToString(std::string(c.b)));
        EXPECT_EQ(c.equal, json::detail::EqualFoldASCII(c.a, c.b));
        // Equal keys sort as equals; unequal ones in opposite orders either way round.
        const int ab = json::detail::CompareFoldASCII(c.a, c.b);
        // Comparing in both directions is what shows the order to be consistent; a comparison that
        // answered "less" both ways round would make a sort's result undefined.
        const int ba = json::detail::CompareFoldASCII(c.b, c.a);
        EXPECT_EQ(c.equal, ab == 0);
        EXPECT_EQ(ab < 0, ba > 0);
    }
}

// The word-at-a-time fold must agree with the byte-at-a-time one for every
// byte in every position, and for every pair of neighbouring bytes, so that no
// carry leaks from one byte into the next.
TEST(KeyMatch, WordFoldAgreesWithByteFold) {
    using namespace json::detail;
    // The reference for the word fold: it folds one byte at a time, so nothing can pass between
    // neighbours. The cast to unsigned char keeps bytes from 0x80 up from becoming negative where
    // char is signed.
    const auto foldBytes = [](std::string key) {
        for (char& c : key) c = static_cast<char>(FoldASCII(static_cast<unsigned char>(c)));
        return key;
    };
    for (std::size_t position = 0; position < maxFieldName; ++position) {
        for (int byte = 0; byte < 256; ++byte) {
            // The filler is a capital letter, so every other byte of the key has to change in the
            // fold too. A carry out of the tested byte would then spoil a neighbour and show in
            // the comparison.
            std::string key(maxFieldName, 'Q');
            key[position] = static_cast<char>(byte);
            ASSERT_EQ(LoadKey(foldBytes(key)), FoldKey(LoadKey(key))) << "byte " << byte << " at " << position;
        }
    }
    // Keys of every length load as their bytes, whatever lies after them.
    const std::string bytes = "\x01\x82\x03\xF4\x05\x06\x07\x88\x09\x0A\x0B\xCC\x0D\x0E\x0F\x90tail";
    for (std::size_t n = 0; n <= maxFieldName; ++n) {
        // The view ends after n bytes while the text goes on, so a load that takes in too much
        // picks up bytes that are not zero and fails.
        const std::string_view key(bytes.data(), n);
        // The first word takes up to 8 bytes and the second the rest, or 0 when there is none: a
        // key of 11 bytes is split into 8 and 3, one of exactly 8 leaves the second word 0.
        const KeyWords want{loadWord(key.data(), std::min<std::size_t>(n, 8)), n > 8 ? loadWord(key.data() + 8, n - 8) : 0};
        ASSERT_EQ(want, LoadKey(key)) << "length " << n;
    }
    for (int pair = 0; pair < 65536; ++pair) {
        std::string key = "ab";
        // The high byte of the counter becomes the first character and the low byte the second, so
        // 0x4161 gives "Aa" and the loop meets all 65,536 pairs.
        key[0] = static_cast<char>(pair >> 8);
        key[1] = static_cast<char>(pair & 0xFF);
        ASSERT_EQ(LoadKey(foldBytes(key)), FoldKey(LoadKey(key))) << "bytes " << (pair >> 8) << ", " << (pair & 0xFF);
    }
}

// A match gives the field's index in the table and -1 stands for no field. The same expectation is
// checked for Match, which gets the key by itself, and for MatchPadded, which gets it inside a
// larger buffer.
TEST(KeyMatch, MatchesExactThenFolded) {
    // Being constexpr, the table is built at compile time. The third field's path name differs
    // from its name, and "attributeindexx" still finds it, so it is the name that is folded and
    // compared.
    constexpr json::detail::KeyTable<3> fields{std::array<json::detail::FieldKey, 3>{
        {{"Type", "type"}, {"SelectedTypeID", "selectedTypeId"}, {"AttributeIndexX", "x"}}}};
    struct Case {
        std::string key;
        int want;
    };
    // The key with a NUL after Type has five bytes and must not pass for the four-byte name,
    // though zero bytes are also what fills up a short key's words. The last key has 17 bytes, too
    // many for any name even though its start matches one.
    const Case cases[] = {
        {"Type", 0},          {"type", 0},          {"TYPE", 0},
        {"selectedtypeid", 1}, {"SelectedTypeID", 1}, {"attributeindexx", 2},
        {"Typ", -1},          {"Types", -1},        {"Type\0"s.substr(0, 4) + '\0', -1},
        {"t\xC3\xBDpe", -1},   {"", -1},             {"SelectedTypeIDSelectedTypeID", -1},
        {"TYPE" + std::string(13, ' '), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.want, fields.Match(c.key)) << testing::PrintToString(c.key);
        // A key in a buffer with room after it matches as its bytes alone,
        // whatever follows: a field name, letters of one, or none.
        for (const std::string& after : {""s, "e"s, "ID"s, std::string(16, '\xFF'), "typeTYPEtypeTYPE"s}) {
            // The zero bytes at the end give MatchPadded room to read past the key without leaving
            // the buffer. With the key "Typ" and "e" after it, the buffer spells a field name, and
            // the answer must still be -1.
            const std::string buffer = c.key + after + std::string(json::detail::maxFieldName, '\0');
            EXPECT_EQ(c.want, fields.MatchPadded(std::string_view(buffer).substr(0, c.key.size())))
                << testing::PrintToString(c.key) << " before " << testing::PrintToString(after);
        }
    }
}

// A key kept as the parser keeps it, its length as four little-endian bytes
// before it, is taken for a field only in the field's usual spelling, whatever
// follows it; names too long to be taken so are left to the hash.
TEST(KeyMatch, TakesStoredKeysInTheUsualSpellingOnly) {
    // Fields are numbered by their position here, and the cases refer to them by that number, so a
    // new field belongs at the end.
    constexpr json::detail::KeyTable<4> fields{std::array<json::detail::FieldKey, 4>{{
        {"Type", "type"},
        {"DatabaseName", "databaseName"},
        {"SelectedTypeID", "selectedTypeId"},
        {"MatchType", "x"},
    }}};
    struct Case {
        std::string key;
        // The field the key is tested against, not one to be searched for. The number 4, one past
        // the last field, is allowed and must answer false for any key, the empty one included.
        std::size_t field;
        bool want;
    };
    // The length takes 4 bytes of the 16 that two words hold, which leaves 12 for the key:
    // databaseName fits exactly, while selectedTypeId with 14 does not and is refused here even in
    // its usual spelling. A false answer thus does not mean that the key names no field.
    const Case cases[] = {
        {"type", 0, true},
        {"Type", 0, false},
        {"typ", 0, false},
        {"types", 0, false},
        {"type", 1, false},
        {"databaseName", 1, true},
        {"databasename", 1, false},
        {"selectedTypeId", 2, false},  // longer than the two words hold with the length
        {"matchtype", 3, true},        // its path is no spelling of it, so the usual one is folded
        {"MatchType", 3, false},
        {"", 4, false},
        {"type", 4, false},
    };
    for (const auto& c : cases) {
        for (const std::string& after : {""s, "s"s, "typetypetypetype"s, std::string(16, '\xFF')}) {
            std::string buffer(4, '\0');
            // Writes the length lowest byte first, whatever the machine's own byte order: a key of
            // 12 bytes gets 0C 00 00 00 before it. The length is what keeps "typ" followed by
            // other letters from being taken for "type".
            for (std::size_t b = 0; b < 4; ++b) buffer[b] = static_cast<char>(c.key.size() >> (8 * b));
            // The 16 zero bytes keep a read of two whole words from the start inside the buffer
            // even when the key and what follows it are empty.
            buffer += c.key + after + std::string(16, '\0');
            EXPECT_EQ(c.want, fields.IsStoredUsual(reinterpret_cast<const std::uint8_t*>(buffer.data()), c.field))
                << testing::PrintToString(c.key) << " as field " << c.field << " before "
                << testing::PrintToString(after);
        }
    }
}

}  // namespace
