// The documents that ship with the command agree with it. The JSON Schema
// (docs/query.schema.json) judges documents as the reader does: every
// built-in, example and documented document is taken by both; the shapes the
// reader's tests refuse, and every field of every record in several
// spellings with values of each kind, are judged alike. The validator is the
// jsonschema module of Debian's python3 (scripts/setup installs it). The
// manual page gives every option of --help an entry of its own.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/options.h"
#include "query2aql/entity/detail/recordFields.h"
#include "query2aql/json/unmarshal.h"
#include "tests/cmd/command.h"
#include "tests/support/references.h"

namespace {

using namespace std::string_literals;

const std::filesystem::path source = QUERY2AQL_SOURCE_DIR;

std::vector<std::filesystem::path> exampleFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(source / "examples"))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    return files;
}

// The ```json blocks of a Markdown file.
std::vector<std::string> jsonBlocks(const std::filesystem::path& file) {
    const std::string text = support::ReadFile(file.string());
    std::vector<std::string> blocks;
    constexpr std::string_view open = "\n```json\n", close = "\n```\n";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        const std::size_t begin = at + open.size();
        const std::size_t end = text.find(close, begin);
        if (end == std::string::npos) break;
        blocks.push_back(text.substr(begin, end - begin));
        at = end;
    }
    return blocks;
}

// The validator's verdict on each document, "valid" or "invalid: ...".
std::vector<std::string> verdicts(const std::vector<std::string>& documents) {
    std::string input;
    // A NUL byte goes between documents, as they may span several lines: "[]" and "null" become
    // "[]", NUL, "null". The one-character string is spelled out because a "\0" literal would
    // convert to an empty string.
    for (const std::string& document : documents) input += (input.empty() ? "" : std::string(1, '\0')) + document;
    const support::Outcome got = support::Run(
        {.Path = QUERY2AQL_PYTHON,
         .Args = {(source / "tests/cmd/validate.py").string(), (source / "docs/query.schema.json").string()},
         .Stdin = input});
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
    // failure the lines are still returned, and the callers compare their number.
    EXPECT_EQ(got.Status, 0) << got.Stderr;
    std::vector<std::string> lines;
    std::string_view rest = got.Stdout;
    // Splits at line feeds: "valid\ninvalid: x\n" gives two entries, the closing feed adding no
    // empty third. A last line without a feed is kept, as substr then takes the whole rest.
    while (!rest.empty()) {
        const auto feed = rest.find('\n');
        lines.emplace_back(rest.substr(0, feed));
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
    }
    return lines;
}

// Who takes a document: both, neither, or the schema alone, where the reader
// refuses it for a reason that no schema can state.
enum class Takes { Both, Neither, SchemaOnly };

struct Judged {
    std::string document;
    Takes takes;
};

// Runs the validator and the reader on every document and checks each
// verdict against what the row says.
void expectJudged(const std::vector<Judged>& rows) {
    std::vector<std::string> documents;
    for (const Judged& row : rows) documents.push_back(row.document);
    const std::vector<std::string> schema = verdicts(documents);
    ASSERT_EQ(schema.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        query2aql::entity::IncomingQueryJSON query;
        const auto read = query2aql::json::Unmarshal(rows[i].document, query);
        const std::string reader = read ? "takes it" : "refuses it: " + read.error().Message();
        SCOPED_TRACE(testing::Message() << "document: " << rows[i].document << "\n  reader " << reader
                                        << "\n  schema: " << schema[i]);
        EXPECT_EQ(read.has_value(), rows[i].takes == Takes::Both);
        EXPECT_EQ(schema[i] == "valid", rows[i].takes != Takes::Neither);
    }
}

TEST(Schema, TakesEveryBuiltInExampleAndDocumentedDocument) {
    std::vector<Judged> rows;
    for (const std::filesystem::path& file : exampleFiles()) rows.push_back({support::ReadFile(file.string()), Takes::Both});
    ASSERT_GE(rows.size(), 3u);
    for (const support::Reference& reference : support::References())
        rows.push_back({std::string(reference.Document), Takes::Both});
    for (const char* markdown : {"README.md", "docs/FORMAT.md"}) {
        const std::vector<std::string> blocks = jsonBlocks(source / markdown);
        EXPECT_FALSE(blocks.empty()) << markdown;
        for (const std::string& block : blocks) rows.push_back({block, Takes::Both});
    }
    expectJudged(rows);
    // Each example converts.
    for (const std::filesystem::path& file : exampleFiles()) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(cmdtest::RunCommand({file.string()}).Status, 0);
    }
}

TEST(Schema, JudgesTheReadersShapesAlike) {
    const std::vector<Judged> rows = {
        // Taken: keys in any ASCII case or escaped, and keys that name no
        // field, with whatever they hold.
        {"{}", Takes::Both},
        {R"({"RETURN":{"ENTITIES":[0],"RELATIONS":[1]},"LIMIT":3,"DATABASENAME":"d",
            "ENTITIES":[{"TYPE":"t","CONSTRAINTS":[{"ATTRIBUTE":"a","VALUE":"v","DATATYPE":"d","MATCHTYPE":"m"}]}],
            "RELATIONS":[{"TYPE":"r","ENTITYFROM":-4,"ENTITYTO":2,"DEPTH":{"MIN":1,"MAX":2}}],
            "MODIFIERS":[{"TYPE":"SUM","SELECTEDTYPE":"relation","SELECTEDTYPEID":5,"ATTRIBUTEINDEX":6}]})",
         Takes::Both},
        {R"({"LiMiT":1,"Modifiers":[{"SelectedTypeID":2,"sElEcTeDtYpEiD_":"x"}],"eNtItIeS":[{"Type":"x"}]})", Takes::Both},
        {R"({"\u006cimit":7,"\u0052eturn":{"entitie\u0053":[1]}})", Takes::Both},
        {R"({"limit":-9223372036854775808,"relations":[{"entityFrom":9223372036854775807,"entityTo":-0}]})", Takes::Both},
        {R"({"x":{"limit":"no","a":1,"a":[[[{"b":null,"b":1.5e300}]]]},"y":[null,true,1.5,18446744073709551615],
             "limit":2,"entities":[{"id":{},"type":"t","extra":[]}]})",
         Takes::Both},
        {R"({"extra":{"id":18446744073709551616},"x":[-9223372036854775809,1e400,-1e400,1E+999,1.8e308,1e-400],"limit":1})",
         Takes::Both},
        {R"({"entities":[{"type":"a","id":1},{"type":"b","id":2}]})", Takes::Both},
        // A field's name where it names no field.
        {R"({"type":5,"min":"x","entityFrom":"x","value":1,"attributeIndex":[]})", Takes::Both},
        {R"({"entities":[{"entityFrom":"x","min":[],"limit":"x"}],"relations":[{"depth":{"entityFrom":"x"}}]})",
         Takes::Both},
        // Near misses: a byte more or less, a NUL, a blank, a line feed after
        // the name (which some regular expressions' $ lets through), and
        // letters that fold to ASCII only under Unicode rules.
        {R"({"limi":"x","limitt":"x","limit\u0000":"x"," limit":"x","limit\n":"x"})", Takes::Both},
        {R"({"entities":[{"type\n":1}],"relations":[{"depth":{"max\n":"x"}}]})", Takes::Both},
        {R"({"l\u0131mit":"x","L\u0130MIT":"x"})", Takes::Both},

        // Refused: a value of the wrong kind at every level, null included.
        {"[]", Takes::Neither},
        {"null", Takes::Neither},
        {R"("x")", Takes::Neither},
        {"-5", Takes::Neither},
        {R"({"limit":"5"})", Takes::Neither},
        {R"({"LIMIT":"x"})", Takes::Neither},
        {R"({"limit":null})", Takes::Neither},
        {R"({"limit":true})", Takes::Neither},
        {R"({"databaseName":5})", Takes::Neither},
        {R"({"databaseName":[]})", Takes::Neither},
        {R"({"databaseName":null})", Takes::Neither},
        {R"({"return":[]})", Takes::Neither},
        {R"({"return":{"entities":[0,"1"]}})", Takes::Neither},
        {R"({"return":{"relations":{}}})", Takes::Neither},
        {R"({"return":{"relations":[null]}})", Takes::Neither},
        {R"({"entities":{}})", Takes::Neither},
        {R"({"entities":[null]})", Takes::Neither},
        {R"({"entities":[{"type":3}]})", Takes::Neither},
        {R"({"entities":[{"constraints":{}}]})", Takes::Neither},
        {R"({"entities":[{"constraints":[["state", "HI"]]}]})", Takes::Neither},
        {R"({"entities":[{"type":"a"},{"constraints":[{},{"value":1}]}]})", Takes::Neither},
        {R"({"entities":[{"constraints":[{"attribute":"a","dataType":false}]}]})", Takes::Neither},
        {R"({"entities":[{"constraints":[{"matchType":{}}]}]})", Takes::Neither},
        {R"({"Entities":[{"Constraints":[{"Value":15}]}]})", Takes::Neither},
        {R"({"relations":[{},{"depth":{"min":"1"}}]})", Takes::Neither},
        {R"({"relations":[{"depth":[]}]})", Takes::Neither},
        {R"({"relations":[{"entityTo":"0"}]})", Takes::Neither},
        {R"({"relations":[{"entityFrom":true}]})", Takes::Neither},
        {R"({"relations":[{"constraints":[{"attribute":null}]}]})", Takes::Neither},
        {R"({"modifiers":{"type":"COUNT"}})", Takes::Neither},
        {R"({"modifiers":[{"type":"COUNT","selectedType":1}]})", Takes::Neither},
        {R"({"modifiers":[{"attributeIndex":null}]})", Takes::Neither},
        {R"({"modifiers":[{"attributeIndex":"-1"}]})", Takes::Neither},
        // A fraction or an exponent where an integer belongs, whatever its value.
        {R"({"limit":1.5})", Takes::Neither},
        {R"({"limit":1.0})", Takes::Neither},
        {R"({"limit":1e3})", Takes::Neither},
        {R"({"limit":-0.0})", Takes::Neither},
        {R"({"limit":1e400})", Takes::Neither},
        {R"({"modifiers":[{"selectedTypeId":2E0}]})", Takes::Neither},
        {R"({"modifiers":[{"selectedTypeId":0.5}]})", Takes::Neither},
        {R"({"Return":{"Entities":[1.0]}})", Takes::Neither},
        // Integers outside the 64-bit signed range, and numbers in texts.
        {R"({"limit":9223372036854775808})", Takes::Neither},
        {R"({"limit":-9223372036854775809})", Takes::Neither},
        {R"({"limit":123456789012345678901234567890})", Takes::Neither},
        {R"({"relations":[{"depth":{"max":18446744073709551615}}]})", Takes::Neither},
        {R"({"return":{"entities":[0,-99999999999999999999]}})", Takes::Neither},
        {R"({"databaseName":-1e400})", Takes::Neither},
        {R"({"databaseName":18446744073709551616})", Takes::Neither},
        {R"({"entities":[1E+999]})", Takes::Neither},

        // Refused by the reader alone: a key given twice, in one spelling or
        // two (a parsed document keeps one of them), and a surrogate escape
        // that pairs with nothing, which is no Unicode text.
        {R"({"limit":1,"limit":2})", Takes::SchemaOnly},
        {R"({"limit":1,"LIMIT":2})", Takes::SchemaOnly},
        {R"({"relations":[{"depth":{"min":1,"MIN":1}}]})", Takes::SchemaOnly},
        {R"({"id":1,"ID":2})", Takes::SchemaOnly},
        {R"({"databaseName":"\ud800"})", Takes::SchemaOnly},
    };
    expectJudged(rows);
}

// Each value that a field of a given type takes or refuses, as JSON.
struct Sample {
    std::string_view json;
    bool taken;
};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {
    using Item = T;
};

template <class M>
std::vector<Sample> samplesOf() {
    if constexpr (std::is_same_v<M, std::string>) {
        return {{R"("v")", true}, {R"("")", true}, {"1", false}, {"null", false}, {"[]", false}};
    } else if constexpr (std::is_same_v<M, std::int64_t>) {
        return {{"-1", true},     {"9223372036854775807", true},  {R"("1")", false}, {"1.0", false},
                {"1e3", false},   {"9223372036854775808", false}, {"true", false},   {"{}", false}};
    } else if constexpr (std::is_same_v<M, std::vector<std::int64_t>>) {
        return {{"[0,-1]", true}, {"[]", true}, {"{}", false}, {"[1.5]", false}, {R"(["0"])", false}};
    } else if constexpr (IsList<M>::value) {
        return {{"[{}]", true}, {"[]", true}, {"{}", false}, {"[null]", false}, {"[[]]", false}};
    } else {
        return {{"{}", true}, {"[]", false}, {"null", false}, {R"("x")", false}};
    }
}

std::string upper(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

// Documents that give one field of T, within before and after, each value
// of its samples under its usual spelling, its name, and its name in
// capitals; and under the spelling with a line feed after it, which names no
// field, a value of the wrong kind. Then the same for each record within T.
template <query2aql::entity::detail::Record T>
void addFieldRows(const std::string& before, const std::string& after, std::vector<Judged>& rows) {
    query2aql::entity::detail::ForEachField<T>([&](const auto& field, auto index) {
        using M = query2aql::entity::detail::MemberType<T, decltype(index)::value>;
        const std::vector<Sample> samples = samplesOf<M>();
        for (const std::string& key : {std::string(field.spelling), std::string(field.name), upper(field.name)}) {
            for (const Sample& sample : samples) {
                rows.push_back({before + "{\"" + key + "\":" + std::string(sample.json) + "}" + after,
                                sample.taken ? Takes::Both : Takes::Neither});
            }
        }
        const auto wrong = std::ranges::find_if(samples, [](const Sample& s) { return !s.taken; });
        rows.push_back({before + "{\"" + std::string(field.spelling) + "\\n\":" + std::string(wrong->json) + "}" + after,
                        Takes::Both});

        const std::string open = before + "{\"" + upper(field.name) + "\":";
        if constexpr (query2aql::entity::detail::Record<M>) {
            addFieldRows<M>(open, "}" + after, rows);
        } else if constexpr (IsList<M>::value) {
            if constexpr (query2aql::entity::detail::Record<typename IsList<M>::Item>)
                addFieldRows<typename IsList<M>::Item>(open + "[{},", "]}" + after, rows);
        }
    });
}

TEST(Schema, JudgesEveryFieldInEverySpellingAlike) {
    std::vector<Judged> rows;
    addFieldRows<query2aql::entity::IncomingQueryJSON>("", "", rows);
    expectJudged(rows);
}

// The long names of the options that --help lists.
std::vector<std::string> helpOptions() {
    const std::string help = cmd::HelpText();
    std::vector<std::string> names;
    std::string_view rest = std::string_view(help).substr(help.find("\nOptions:\n"));
    rest = rest.substr(0, rest.find("\n\n"));
    for (std::size_t at = rest.find(" --"); at != std::string_view::npos; at = rest.find(" --", at + 1)) {
        const std::size_t end = rest.find_first_of(" \n", at + 3);
        names.emplace_back(rest.substr(at + 3, end - at - 3));
        at = rest.find('\n', at);
        if (at == std::string_view::npos) break;
    }
    return names;
}

// Each entry of the manual page's options opens with .TP, and the line after
// it names the option; a missing .TP runs an option into the paragraph
// before it.
TEST(ManualPage, GivesEveryOptionAnEntryOfItsOwn) {
    const std::string page = support::ReadFile((source / "docs/query2aql.1").string());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t feed = std::min(page.find('\n', at), page.size());
        lines.push_back(page.substr(at, feed - at));
        at = feed + 1;
    }
    const auto options = std::ranges::find(lines, ".SH OPTIONS");
    ASSERT_NE(options, lines.end());
    std::vector<std::string> heads;
    for (auto line = options; line + 1 != lines.end() && !(line != options && line->starts_with(".SH")); ++line)
        if (*line == ".TP") heads.push_back(*(line + 1));

    const std::vector<std::string> names = helpOptions();
    ASSERT_GE(names.size(), 9u);
    for (const std::string& name : names) {
        const std::string spelled = "\\-\\-" + name;
        const auto entry = std::ranges::find_if(heads, [&](const std::string& head) {
            const std::size_t at = head.find(spelled);
            return at != std::string::npos &&
                   (at + spelled.size() == head.size() || head[at + spelled.size()] == ' ' ||
                    head[at + spelled.size()] == '"');
        });
        EXPECT_TRUE(entry != heads.end()) << "--" << name << " has no entry of its own";
    }
}

}  // namespace
