// The lint step on records read from small documents: which warnings each
// gives, in which words, and which gives none.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/json/unmarshal.h"
#include "query2aql/lint/lint.h"
#include "query2aql/query2aql.h"
#include "tests/support/references.h"

using namespace query2aql;

namespace {

using Texts = std::vector<std::string>;

// Keeps the order in which the warnings came. The tests compare these lists whole, so a missing,
// extra or misplaced warning fails them alike.
Texts texts(const std::vector<lint::Warning>& warnings) {
    Texts out;
    for (const lint::Warning& warning : warnings) out.push_back(warning.Text());
    return out;
}

// The warnings of a document's record, unknown keys left aside.
Texts recordWarnings(std::string_view document) {
    entity::IncomingQueryJSON query;
    const auto read = json::Unmarshal(document, query);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // list. The streamed part is evaluated just on failure, so error() is not asked of a read that
    // succeeded.
    EXPECT_TRUE(read.has_value()) << read.error().Message();
    return texts(lint::Check(query));
}

// A document with one traversal, the rest spliced in.
std::string traversal(std::string_view relationExtra, std::string_view topExtra) {
    // relationExtra lands after a comma, so it must hold at least one field and start without a
    // comma. topExtra lands after a closed array, so it is either empty or brings its own comma,
    // as in ,"limit":5. There is no return field: entity 0 escapes the warning about left-out
    // entities because the relation starts from it.
    return R"({"entities":[{"type":"a"}],"relations":[{"type":"f","entityFrom":0,"entityTo":-1,)" +
           std::string(relationExtra) + "}]" + std::string(topExtra) + "}";
}

// A document with one returned entity and its constraint, the constraint's
// fields spliced in.
std::string constraint(std::string_view fields) {
    // The fields land in an open constraint object whose closing brackets follow. A caller can add
    // constraints by closing the object itself and leaving the last one open:
    // "value":"1"},{"attribute":"m","value":"2" gives constraints 0 and 1. Entity 0 is returned,
    // since the constraints of an entity that is left out raise no warnings.
    return R"({"return":{"entities":[0]},"entities":[{"type":"a","constraints":[{"attribute":"n",)" +
           std::string(fields) + "}]}]}";
}

// A document whose first modifier selects relation `selected` of two
// traversals, returning the relations listed in `returned`.
std::string relationAggregate(int selected, std::string_view returned) {
    // Relation 0 starts from entity 0 and relation 1 from entity 1, so the warning's node variable
    // shows which relation was selected. An empty list in returned gives the form that aggregates
    // over a node variable, "0,1" the one that aggregates over paths. No limit is set, which
    // raises no warning beside a modifier.
    return R"({"return":{"entities":[0],"relations":[)" + std::string(returned) +
           R"(]},"entities":[{"type":"a"},{"type":"b"}],"relations":[{"type":"f","entityFrom":0,"entityTo":-1},)"
           R"({"type":"g","entityFrom":1,"entityTo":-1,"constraints":[{"attribute":"w","value":"1","dataType":"int"}]}],)"
           R"("modifiers":[{"type":"SUM","selectedType":"relation","selectedTypeId":)" +
           std::to_string(selected) + R"(,"attributeIndex":-1}]})";
}

constexpr std::string_view depth11 = R"("depth":{"min":1,"max":1})";
const std::string noLimit =
    "limit: 0 (also when absent) lets every traversal return no paths (LIMIT 0); give the greatest number of paths, "
    "or -1 for no limit";
// The tail that follows the quoted name of an unknown data type, kept here so that a change to the
// known types is made once.
const std::string untyped =
    " (known: string or text, int or number); compared with == or != only, the value unquoted when it is a number, true or false";

// A row passes when the record's warnings equal its list exactly, so an empty list claims silence.
// The limit rows show one rule: 0 or absent warns when a traversal would return paths, -5 warns as
// negative, -1 means no limit and is silent. A document without relations, or with a COUNT
// modifier over its traversal, is silent without a limit too.
TEST(Check, WarnsOnWhatCannotMeanWhatItSays) {
    // Among the depth rows, min -2 with max -1 is reported at depth, min 0 with max -1 at
    // depth.max, min -1 with max 2 at depth.min, and min 5 with max 1 at depth again. The relation
    // with neither end has depths -1 and -2 and no limit, yet raises one warning: it is left out
    // of the query, so its depths and the limit no longer matter.
    const struct {
        const char* name;
        std::string document;
        // Expected in this order, entities before relations. For int values the text depends on
        // how the value is written in the query: "-3", "0", "-0" and "100" are silent, "1.5" goes
        // in unquoted, and "abc", "", "007" and "-00" are compared as text. An unknown data type
        // still takes NEQ, so bool with NEQ raises one warning, while float with GT raises two.
        Texts warnings;
    } cases[] = {
        {"nothing to say", R"({"return":{"entities":[0]},"entities":[{"type":"a"}]})", {}},
        {"no limit, no relations", R"({"return":{"entities":[0]},"entities":[{"type":"a"}],"limit":0})", {}},
        {"traversal without a limit", traversal(depth11, ""), {noLimit}},
        {"traversal with a limit", traversal(depth11, R"(,"limit":5)"), {}},
        {"traversal with no limit at all", traversal(depth11, R"(,"limit":-1)"), {}},
        {"traversal under a modifier", traversal(depth11, R"(,"modifiers":[{"type":"COUNT"}])"), {}},
        {"negative limit", traversal(depth11, R"(,"limit":-5)"),
         {"limit: -5 is negative (LIMIT -5); give the greatest number of paths, or -1 for no limit"}},
        {"relation with neither end",
         R"({"relations":[{"type":"f","entityFrom":-1,"entityTo":-3,"depth":{"min":-1,"max":-2}}]})",
         {"relations[0]: relation-only queries are not supported: neither entityFrom nor entityTo names an entity, "
          "so the relation is left out of the query"}},
        // One warning a relation, for the bound that decides.
        {"negative depths", traversal(R"("depth":{"min":-2,"max":-1})", R"(,"limit":1)"),
         {"relations[0].depth: min -2 and max -1 are negative, so no path matches; a path has 0 steps or more"}},
        {"negative maximum above the minimum", traversal(R"("depth":{"min":0,"max":-1})", R"(,"limit":1)"),
         {"relations[0].depth.max: -1 is negative, so no path matches; a path has 0 steps or more"}},
        {"negative minimum", traversal(R"("depth":{"min":-1,"max":2})", R"(,"limit":1)"),
         {"relations[0].depth.min: -1 is negative; a path has 0 steps or more"}},
        {"minimum above maximum", traversal(R"("depth":{"min":5,"max":1})", R"(,"limit":1)"),
         {"relations[0].depth: min 5 is above max 1, so no path matches"}},
        {"equal depths", traversal(R"("depth":{"min":0,"max":0})", R"(,"limit":1)"), {}},
        {"the synonyms of string and int", constraint(R"("value":"1","dataType":"number","matchType":"GT"},{"attribute":"s","value":"x","dataType":"text","matchType":"contains")"), {}},
        {"a number value that is no integer", constraint(R"("value":"1.5","dataType":"number")"),
         {"entities[0].constraints[0].value: \"1.5\" is no integer, though the data type is int; written unquoted as it is"}},
        {"known match types", constraint(R"("value":"1","dataType":"int","matchType":"GET"},{"attribute":"s","value":"x","dataType":"string","matchType":"contains"},{"attribute":"t","value":"x","dataType":"string","matchType":"NEQ"},{"attribute":"u","value":"x","dataType":"string","matchType":"exact"},{"attribute":"v","value":"x","dataType":"string","matchType":"EQ"},{"attribute":"w","value":"x","dataType":"string")"), {}},
        {"unknown data type and a match type it has not",
         constraint(R"("value":"true","dataType":"float","matchType":"GT")"),
         {"entities[0].constraints[0].dataType: unknown data type \"float\"" + untyped,
          "entities[0].constraints[0].matchType: \"GT\" is no match type of data type \"float\"; compared with == "
          "instead"}},
        {"unknown data type with NEQ", constraint(R"("value":"1","dataType":"bool","matchType":"NEQ")"),
         {"entities[0].constraints[0].dataType: unknown data type \"bool\"" + untyped}},
        {"match type of another data type", constraint(R"("value":"x","dataType":"string","matchType":"GT")"),
         {"entities[0].constraints[0].matchType: \"GT\" is no match type of data type \"string\"; compared with == "
          "instead"}},
        {"match type in the wrong case", constraint(R"("value":"1","dataType":"int","matchType":"gt")"),
         {"entities[0].constraints[0].matchType: unknown match type \"gt\"; compared with == instead"}},
        {"int values", constraint(R"("value":"-3","dataType":"int"},{"attribute":"m","value":"1.5","dataType":"int"},{"attribute":"o","value":"abc","dataType":"int"},{"attribute":"p","value":"","dataType":"int")"),
         {"entities[0].constraints[1].value: \"1.5\" is no integer, though the data type is int; written unquoted as "
          "it is",
          "entities[0].constraints[2].value: \"abc\" is no integer, though the data type is int; compared as the "
          "text \"abc\"",
          "entities[0].constraints[3].value: \"\" is no integer, though the data type is int; compared as the text "
          "\"\""}},
        {"int values with leading zeros", constraint(R"("value":"007","dataType":"int"},{"attribute":"m","value":"-00","dataType":"number"},{"attribute":"o","value":"0","dataType":"int"},{"attribute":"p","value":"-0","dataType":"int"},{"attribute":"q","value":"100","dataType":"int")"),
         {"entities[0].constraints[0].value: \"007\" has leading zeros, though the data type is int; compared as the "
          "text \"007\"",
          "entities[0].constraints[1].value: \"-00\" has leading zeros, though the data type is int; compared as the "
          "text \"-00\""}},
        // An entity that is neither returned nor named by a relation has no
        // comparison of its own, whatever its constraints say.
        {"entity left out", R"({"return":{"entities":[1]},"entities":[{"type":"a","constraints":[{"attribute":"n","value":"x","dataType":"date","matchType":"GT"}]},{"type":"b"}]})",
         {"entities[0]: neither returned nor named by a relation, so the entity is left out of the query"}},
        {"entity left out beside a relation-only one",
         R"({"entities":[{"type":"a"}],"relations":[{"type":"f","entityFrom":-1,"entityTo":-1}]})",
         {"entities[0]: neither returned nor named by a relation, so the entity is left out of the query",
          "relations[0]: relation-only queries are not supported: neither entityFrom nor entityTo names an entity, "
          "so the relation is left out of the query"}},
        {"a traversal's end filters its vertices",
         R"({"entities":[{"type":"a"},{"type":"b","constraints":[{"attribute":"n","value":"x","dataType":"date"}]}],"relations":[{"type":"f","entityFrom":0,"entityTo":1}],"limit":1})",
         {"entities[1].constraints[0].dataType: unknown data type \"date\"" + untyped}},
        // The aggregate reads relation 0's paths, or a node variable, whichever
        // relation is selected.
        {"path form over relation 0", relationAggregate(0, "0,1"), {}},
        {"path form over another relation", relationAggregate(1, "0,1"),
         {"modifiers[0].selectedTypeId: the aggregate reads the paths of relation 0, not those of relation 1: a query "
          "that returns entities and relations aggregates over relation 0's paths"}},
        {"element form with a relation selected", relationAggregate(1, ""),
         {"modifiers[0].selectedType: the aggregate reads n1, the node variable of entity 1, not relation 1: only a "
          "query that returns entities and relations aggregates over relation paths"}},
        {"relation constraints", traversal(R"("depth":{"min":1,"max":1},"constraints":[{"attribute":"d","value":"x","dataType":"date"}])", R"(,"limit":1)"),
         {"relations[0].constraints[0].dataType: unknown data type \"date\"" + untyped}},
        {"texts quoted on one line", constraint(R"("value":"x","dataType":"a\n\"b\\")"),
         {"entities[0].constraints[0].dataType: unknown data type \"a\\n\\\"b\\\\\"" + untyped}},
        {"one modifier ignored", R"({"modifiers":[{"type":"COUNT"},{"type":"SUM"}]})",
         {"modifiers: only the first modifier is used; the 1 after it is ignored"}},
        {"modifiers ignored", R"({"modifiers":[{"type":"COUNT"},{},{}]})",
         {"modifiers: only the first modifier is used; the 2 after it are ignored"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recordWarnings(c.document), c.warnings);
    }
}

// Case does not count: ENTITES is one edit from entities, as entites is. Two edits still suggest,
// as from entitys to entities (y becomes i, e is added), while entits_x needs three. The object in
// the path matters and its number does not, so entities[12].constraints[3].valeu is held against
// the keys of a constraint. An index that is no number, as in entities[x].typ, brings no
// suggestion.
TEST(Check, SuggestsTheKnownKeyAnUnknownOneWasLikelyMeantFor) {
    const struct {
        std::string path;
        std::string warning;
    } cases[] = {
        {"entites", "entites: unknown key, skipped (did you mean entities?)"},
        {"ENTITES", "ENTITES: unknown key, skipped (did you mean entities?)"},
        {"limt", "limt: unknown key, skipped (did you mean limit?)"},
        {"return.entitys", "return.entitys: unknown key, skipped (did you mean entities?)"},
        {"entities[0].typ", "entities[0].typ: unknown key, skipped (did you mean type?)"},
        {"entities[12].constraints[3].valeu", "entities[12].constraints[3].valeu: unknown key, skipped (did you mean value?)"},
        {"relations[1].depth.mni", "relations[1].depth.mni: unknown key, skipped (did you mean min?)"},
        {"relations[1].entityFrm", "relations[1].entityFrm: unknown key, skipped (did you mean entityFrom?)"},
        {"relations[0].constraints[0].matchtyp", "relations[0].constraints[0].matchtyp: unknown key, skipped (did you mean matchType?)"},
        {"modifiers[0].selectedTypeIdx", "modifiers[0].selectedTypeIdx: unknown key, skipped (did you mean selectedTypeId?)"},
        // Three edits, or as many edits as letters, are too far for a guess.
        {"entits_x", "entits_x: unknown key, skipped"},
        {"modifiers[0].id", "modifiers[0].id: unknown key, skipped"},
        {"x", "x: unknown key, skipped"},
        // A key is checked against the keys of its own object.
        {"entities[0].min", "entities[0].min: unknown key, skipped"},
        {"entities[x].typ", "entities[x].typ: unknown key, skipped"},
        {"li\nmit", "li\\nmit: unknown key, skipped (did you mean limit?)"},
        // Keys beyond ASCII are written between brackets; letters count as
        // one edit each, whatever their length in bytes.
        {"[\"entitie\u017f\"]", "[\"entitie\u017f\"]: unknown key, skipped (did you mean entities?)"},
        {"[\"\u00e9ntiti\u00e9s\"]", "[\"\u00e9ntiti\u00e9s\"]: unknown key, skipped (did you mean entities?)"},
        {"entities[0][\"t\u00ffp\u00e9\"]", "entities[0][\"t\u00ffp\u00e9\"]: unknown key, skipped (did you mean type?)"},
        {"return[\"entit\\u0009es\"]", "return[\"entit\\u0009es\"]: unknown key, skipped (did you mean entities?)"},
        {"[\"\u00e9\u00e9\"]", "[\"\u00e9\u00e9\"]: unknown key, skipped"},
        // A stray byte, which no reader gives, is one edit of its own.
        {"[\"entitie\xc5\"]", "[\"entitie\xc5\"]: unknown key, skipped (did you mean entities?)"},
        {std::string(100000, 'e'), std::string(100000, 'e') + ": unknown key, skipped"},
    };
    for (const auto& c : cases) {
        // The longest key has 100000 letters; the trace shows at most 40.
        SCOPED_TRACE(c.path.substr(0, 40));
        const std::vector<std::string> keys = {c.path};
        // An empty record raises nothing of its own, so the single warning must come from the key.
        const std::vector<lint::Warning> warnings = lint::Check({}, keys);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].Kind, lint::Kind::UnknownKey);
        EXPECT_EQ(warnings[0].Text(), c.warning);
    }
}

// One entity with count constraints gives count warnings, so the loop can stand just below, at,
// just above and far past the limit. When there are too many, the last place goes to a line that
// counts the rest.
TEST(Check, KeepsAtMostMaxWarnings) {
    for (const std::size_t count : {lint::MaxWarnings - 1, lint::MaxWarnings, lint::MaxWarnings + 1, std::size_t{5000}}) {
        SCOPED_TRACE(count);
        entity::IncomingQueryJSON query;
        query.Entities.resize(1);
        // Without this the entity would be left out of the query, and one warning about that would
        // replace those of its constraints.
        query.Return.Entities = {0};
        // A constraint must raise exactly one warning here: the data type x is unknown, while the
        // empty match type raises none.
        query.Entities[0].Constraints.resize(count, {.Attribute = "a", .Value = "1", .DataType = "x", .MatchType = ""});
        const std::vector<lint::Warning> warnings = lint::Check(query);
        ASSERT_EQ(warnings.size(), std::min(count, lint::MaxWarnings));
        // The last index that exists for the smallest count, MaxWarnings - 1. It holds an ordinary
        // warning for the larger counts too, since the counting line takes the place after it.
        EXPECT_EQ(warnings[lint::MaxWarnings - 2].Kind, lint::Kind::DataType);
        if (count > lint::MaxWarnings) {
            EXPECT_EQ(warnings.back().Kind, lint::Kind::Omitted);
            // The counting line costs a place, so MaxWarnings - 1 warnings are shown and count -
            // (MaxWarnings - 1) are left out. With one warning too many the text therefore says 2
            // more, not 1.
            EXPECT_EQ(warnings.back().Text(), std::to_string(count - lint::MaxWarnings + 1) + " more warnings left out");
        } else {
            // At exactly MaxWarnings nothing is left out, so the last place must still hold a real
            // warning.
            EXPECT_EQ(warnings.back().Kind, lint::Kind::DataType);
        }
    }
}

// The same misspelt key in another object is suggested what that object
// knows, however often it was seen before.
TEST(Check, SuggestsPerObjectForRepeatedKeys) {
    // mx is one edit from max, which a depth knows and neither the top level nor an entity does. A
    // suggestion remembered by key name alone would give max to the second and fourth paths. The
    // first path returns at the end to show that a repeated key warns again.
    const std::vector<std::string> keys = {"relations[0].depth.mx", "mx", "relations[1].depth.mx", "entities[0].mx",
                                           "relations[0].depth.mx"};
    // The second round meets whatever the first may have left behind, and must answer the same.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(texts(lint::Check({}, keys)),
                  (Texts{"relations[0].depth.mx: unknown key, skipped (did you mean max?)", "mx: unknown key, skipped",
                         "relations[1].depth.mx: unknown key, skipped (did you mean max?)",
                         "entities[0].mx: unknown key, skipped",
                         "relations[0].depth.mx: unknown key, skipped (did you mean max?)"}));
    }
}

// A report checked into again holds the new record's warnings alone, each
// view the same as the warning Check gives as a value, the count of those
// left out included.
TEST(Check, ReportCheckedAgainHoldsOnlyTheNewWarnings) {
    // Builds a record with count warnings, one for each constraint of a returned entity. The
    // newline in the data type makes the message need escaping, so the views are compared on
    // escaped text too.
    const auto many = [](std::size_t count) {
        entity::IncomingQueryJSON query;
        query.Entities.resize(1);
        query.Return.Entities = {0};
        query.Entities[0].Constraints.resize(count, {.Attribute = "a", .Value = "1", .DataType = "x\n", .MatchType = ""});
        return query;
    };
    // These warnings come on top of count. The control character makes a path need escaping, as
    // the data type does for the message.
    const std::vector<std::string> unknownKeys = {"entites", "limit\u0001"};
    lint::Report report;
    // The order matters: an overflowing check comes first, then smaller ones, then a full one.
    // Warnings or a left-out count that survived from the first would show at 0 and 3, where far
    // fewer are expected.
    for (const std::size_t count : {lint::MaxWarnings + 7, std::size_t{0}, std::size_t{3}, lint::MaxWarnings}) {
        SCOPED_TRACE(count);
        const entity::IncomingQueryJSON query = many(count);
        lint::Check(query, unknownKeys, 2, report);
        const std::vector<lint::Warning> want = lint::Check(query, unknownKeys, 2);
        // Guards want[i] below, which a longer report would index past the end.
        ASSERT_EQ(report.Size(), want.size());
        std::size_t i = 0;
        for (const lint::WarningView view : report) {
            EXPECT_EQ(view.Kind, want[i].Kind) << i;
            EXPECT_EQ(view.Path, want[i].Path) << i;
            EXPECT_EQ(view.Message, want[i].Message) << i;
            // A view carries its text as a field, while a Warning makes it on call; the two must
            // not differ in joining or escaping.
            EXPECT_EQ(view.Text, want[i].Text()) << i;
            ++i;
        }
        EXPECT_EQ(texts(report.Warnings()), texts(want));
    }
}

// A read that lists only the first MaxWarnings unknown keys and counts the
// rest gives the same warnings as the whole list, through Convert as well.
TEST(Check, CountedUnknownKeysWarnAsListedOnes) {
    // The record raises nothing itself, its one entity being returned, so the warnings below come
    // from the keys alone. The object stays open for the keys added in the loop.
    std::string document = R"({"return":{"entities":[0]},"entities":[{"type":"a"}])";
    std::vector<std::string> all;
    for (int i = 0; i < 3000; ++i) {
        document += ",\"k" + std::to_string(i) + "\":1";
        all.push_back("k" + std::to_string(i));
    }
    document += "}";
    entity::IncomingQueryJSON query;
    std::vector<std::string> listed;
    std::size_t leftOut = 0;
    ASSERT_TRUE(json::Unmarshal(document, query,
                                {.UnknownKeys = &listed, .MaxUnknownKeys = lint::MaxWarnings, .UnknownKeysLeftOut = &leftOut}));
    ASSERT_EQ(listed.size(), lint::MaxWarnings);
    EXPECT_EQ(leftOut, all.size() - lint::MaxWarnings);
    // The full list is the reference. Of 3000 keys Check shows MaxWarnings - 1 and counts 3000 -
    // MaxWarnings + 1 in the last line. From the short list it shows the same MaxWarnings - 1; the
    // one listed key that loses its place joins the 3000 - MaxWarnings that the reader counted,
    // which makes the same sum.
    const Texts expected = texts(lint::Check(query, all));
    EXPECT_EQ(texts(lint::Check(query, listed, leftOut)), expected);
    const auto converted = Convert(document);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(texts(converted->Warnings), expected);
}

// What the built-in documents call for, and nothing else; the unknown keys
// come from the reader.
TEST(Check, BuiltInDocumentsRaiseOnlyWhatTheyCallFor) {
    const auto id = [](int i) { return "modifiers[" + std::to_string(i) + "].id: unknown key, skipped"; };
    // Documents that do not appear here must raise nothing: their absence is compared with an
    // empty list, not skipped. A new built-in document that raises a warning needs an entry.
    const std::map<std::string_view, Texts> called = {
        {"TestModifierCountEntity", {id(0)}},
        {"TestModifierCountEntityAttribute", {id(0)}},
        {"TestModifierCountRelation", {id(0)}},
        {"TestModifierCountRelationAttribute", {id(0)}},
    };
    for (const support::Reference& reference : support::References()) {
        SCOPED_TRACE(reference.Name);
        entity::IncomingQueryJSON query;
        std::vector<std::string> unknownKeys;
        ASSERT_TRUE(json::Unmarshal(reference.Document, query, {.UnknownKeys = &unknownKeys}).has_value());
        const auto want = called.find(reference.Name);
        EXPECT_EQ(texts(lint::Check(query, unknownKeys)), want == called.end() ? Texts{} : want->second);
    }
}

// The one-call Convert gives the lint's warnings; the converter's own line
// about a relation left out is not given besides.
TEST(Convert, CarriesTheLintsWarnings) {
    // The relation has neither end and is left out, and the second modifier is ignored. The absent
    // limit adds no third warning, since no traversal is left to return paths.
    const auto conversion = Convert(
        R"({"return":{"entities":[0]},"entities":[{"type":"a"}],"relations":[{"entityFrom":-1,"entityTo":-1}],)"
        R"("modifiers":[{"type":"COUNT","selectedType":"entity","attributeIndex":-1},{}]})");
    ASSERT_TRUE(conversion.has_value()) << conversion.error().Message();
    EXPECT_EQ(texts(conversion->Warnings),
              (Texts{"relations[0]: relation-only queries are not supported: neither entityFrom nor entityTo names an "
                     "entity, so the relation is left out of the query",
                     "modifiers: only the first modifier is used; the 1 after it is ignored"}));
}

}  // namespace
