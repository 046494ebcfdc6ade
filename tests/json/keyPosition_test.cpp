// The place of a key path's key in a document: tables of documents and
// paths, the paths the reader and the lint step write, generated documents
// whose every key and element is looked up, and mutated documents that must
// never make the scan read out of bounds.
#include "query2aql/json/keyPosition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/json/unmarshal.h"
#include "query2aql/query2aql.h"

using namespace query2aql;

namespace {

// Checks the lookup that turns a key path into a line, column and offset, for one path at a time
// and for many in one pass. Places known beforehand come from tables written by hand, from
// searching the document for a diagnostic's key, or from a random writer that notes offsets as it
// writes. The single lookup then serves as the measure for the other: expectAsEachAlone demands
// the same answer from both, whether or not a place exists. Offsets count from 0, lines and
// columns from 1, and columns count bytes. The random tests use fixed seeds, so a failure comes
// back on the next run.
struct Place {
    std::size_t line, column;
};

// Owns its texts, because the tests take views of them that must stay good while the lookups run.
// An empty want means that no place may be found.
struct Case {
    std::string name;
    std::string document;
    std::string path;
    std::optional<Place> want;
};

// Documents and paths with the place each path names.
std::vector<Case> placeCases() {
    // 71 bytes, past the 64 that a path keeps of a key before it writes "..." in place of the
    // rest.
    const std::string longKey = std::string(70, 'a') + "-";
    // A key cut short where a two-byte character straddles its 64th byte.
    const std::string longAccented = std::string(63, 'b') + "\xC3\xA9" + "tail";
    return {
        {"a top-level key", R"({"databaseName":"d","limit":1})", "limit", Place{1, 21}},
        {"a key in an element", R"({"relations":[{},{"type":"r","entityTo":"0"}]})", "relations[1].entityTo",
         Place{1, 30}},
        {"an element: its first byte", R"({"relations":[{}, {"type":"r"}]})", "relations[1]", Place{1, 19}},
        {"a scalar element", R"({"return":{"entities":[0, 33]}})", "return.entities[1]", Place{1, 27}},
        {"blanks, line feeds and carriage returns", "{\r\n\t\"entities\" :\n [\n\t{ \"type\"\t:\"a\" } ]\n}",
         "entities[0].type", Place{4, 4}},
        {"arrays of arrays", R"({"x":[[1,2],[3,[4,"five"]]]})", "x[1][1][1]", Place{1, 19}},
        {"columns count bytes: characters of two, three and four bytes before",
         "{\"databaseName\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"limit\":1}", "limit", Place{1, 29}},
        {"an escaped key", R"({"ent\u0069ties":[{"\u0074ype":"a"}]})", "entities[0].type", Place{1, 20}},
        {"an escaped key of two surrogates", R"({"\ud83d\ude00":1})", "[\"\xF0\x9F\x98\x80\"]", Place{1, 2}},
        {"keys match without regard to ASCII case", R"({"LIMIT":1})", "limit", Place{1, 2}},
        {"the first spelling found", R"({"x":0,"Limit":1,"limit":2})", "limit", Place{1, 8}},
        {"no Unicode folding: a dotless i is no i", R"({"l\u0131mit":1})", "limit", std::nullopt},
        {"a quoted key", R"({"a b":1})", R"(["a b"])", Place{1, 2}},
        {"a quoted key after a key, its escapes decoded", R"({"return":{"x":1,"\n\"":2}})",
         R"(return["\u000a\""])", Place{1, 18}},
        {"a key cut short in the path", "{\"x\":1,\"" + longKey + "\":2}",
         "[\"" + std::string(64, 'a') + "...\"]", Place{1, 8}},
        {"a key cut short before a character", "{\"" + longAccented + "\":2}",
         "[\"" + std::string(63, 'b') + "...\"]", Place{1, 2}},
        {"a cut key matches only a longer key", "{\"" + std::string(64, 'a') + "\":2}",
         "[\"" + std::string(64, 'a') + "...\"]", std::nullopt},
        {"keys inside other values are passed over", R"({"x":{"limit":1},"y":["limit",{"limit":2}],"limit":3})",
         "limit", Place{1, 44}},
        {"strings holding quotes and brackets are passed over", R"({"x":"]}\"{[","y":[{"z":"\\"}],"limit":3})",
         "limit", Place{1, 32}},
        {"the whole document has no key", R"({"limit":1})", "", std::nullopt},
        {"a key that is absent", R"({"limit":1})", "entities", std::nullopt},
        {"an element past the end", R"({"entities":[{}]})", "entities[1]", std::nullopt},
        {"an element of an empty array", R"({"entities":[]})", "entities[0]", std::nullopt},
        {"a key under a value that is no object", R"({"entities":[5]})", "entities[0].type", std::nullopt},
        {"an element under a value that is no array", R"({"entities":{"0":1}})", "entities[0]", std::nullopt},
        {"a top level that is no object", R"([{"limit":1}])", "limit", std::nullopt},
        {"broken after the key: still found", R"({"limit":1, "entities": [{"type": )", "limit", Place{1, 2}},
        {"broken before the key: none", R"({"x":tru e,"limit":1})", "limit", std::nullopt},
        {"a string never closed before the key", R"({"x":"abc,"limit":1})", "limit", std::nullopt},
        {"a missing comma before the key", R"({"x":1 "limit":1})", "limit", std::nullopt},
        {"a trailing comma where the element would be", R"({"x":[1,]})", "x[1]", std::nullopt},
        {"an empty document", "", "limit", std::nullopt},
    };
}

// Several of these begin with a good path, such as limit or a, that the test document does hold,
// so reading up to the mistake and answering for that part would show as a place found. The last
// index does not fit in 64 bits and must not wrap round to a small one.
constexpr std::string_view malformedPaths[] = {"limit.", ".limit", "a..b", "a[", "a[]", "a[x]", "a[-1]", "a[1",
                                               R"(["a)", R"(["a"x)", R"(["a\)", R"(["\q"])",
                                               "a[99999999999999999999999]"};

// KeyPositions answers each of paths as KeyPosition answers it alone.
void expectAsEachAlone(std::string_view document, const std::vector<std::string_view>& paths,
                       std::string_view shown) {
    // One pass answers all the paths, and answer i belongs to path i, whatever order the keys have
    // in the document. The text in shown only labels failures, so a caller with a huge document
    // can pass a short name for it.
    const std::vector<std::optional<errors::TextPosition>> many = json::KeyPositions(document, paths);
    // This and the assertion in the loop guard the indexing and the dereferences below them. A
    // failed assertion leaves this helper only; the calling test goes on.
    ASSERT_EQ(paths.size(), many.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<errors::TextPosition> alone = json::KeyPosition(document, paths[i]);
        ASSERT_EQ(alone.has_value(), many[i].has_value()) << paths[i] << " in " << shown;
        if (!alone) continue;
        EXPECT_EQ(alone->Offset, many[i]->Offset) << paths[i] << " in " << shown;
        EXPECT_EQ(alone->Line, many[i]->Line) << paths[i] << " in " << shown;
        EXPECT_EQ(alone->Column, many[i]->Column) << paths[i] << " in " << shown;
    }
}

TEST(KeyPosition, FindsTheKeyOrElementOfAPath) {
    for (const Case& c : placeCases()) {
        SCOPED_TRACE(c.name);
        const std::optional<errors::TextPosition> got = json::KeyPosition(c.document, c.path);
        ASSERT_EQ(c.want.has_value(), got.has_value());
        if (!got) continue;
        EXPECT_EQ(c.want->line, got->Line);
        EXPECT_EQ(c.want->column, got->Column);
    }
    // The document holds both limit and a, so a refusal here comes from the path and not from a
    // missing key.
    for (const std::string_view path : malformedPaths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(json::KeyPosition(R"({"a":[{"b":1}],"limit":1})", path).has_value());
    }
}

// Every path of the table on every document of the table, all at once.
TEST(KeyPositions, AnswersEachPathAsKeyPositionDoes) {
    // Kept in a variable because the paths below are views into its strings; it must outlive them
    // and must not change.
    const std::vector<Case> cases = placeCases();
    std::vector<std::string_view> paths(std::begin(malformedPaths), std::end(malformedPaths));
    for (const Case& c : cases) paths.push_back(c.path);
    // A path meets documents it was not written for, so broken documents, absent keys and
    // malformed paths are mixed within one pass, and a bad path must not spoil the answers of its
    // neighbours.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectAsEachAlone(c.document, paths, c.document);
    }
    EXPECT_TRUE(json::KeyPositions(R"({"limit":1})", {}).empty());
}

// Where the walks of several paths part: a value that one path goes into and
// another skips, broken in a way the skip passes over; keys given twice;
// paths given twice, out of order, or one the start of another.
TEST(KeyPositions, PathsThatPartInOneDocument) {
    // The path form of a cut key: 64 letters, then the three dots, inside brackets and quotes.
    const std::string cutKey = "[\"" + std::string(64, 'a') + "...\"]";
    struct Many {
        std::string name;
        std::string document;
        std::vector<std::string> paths;
        std::vector<std::optional<std::size_t>> want;  // offsets
    };
    // A key counts once its colon is there, even with no value after it: {"b":} gives a.b offset
    // 6, while {"b" 1} gives it none. Skipping is laxer than going in, so c is still found at 13
    // behind the missing colon. In the cut key case the first key really ends in three dots, so it
    // matches first and is the one gone into: its k lies at 72, and m is absent under the cut name
    // although the longer key has one at 159.
    const Many cases[] = {
        {"an object without its colon, gone into and skipped", R"({"a":{"b" 1},"c":2})", {"a.b", "a", "c"},
         {std::nullopt, 1, 13}},
        {"an array without its comma", R"({"a":[1 2],"c":2})", {"a[1]", "a[0]", "c"}, {std::nullopt, 6, 11}},
        {"a member without its value", R"({"a":{"b":},"c":1})", {"a.b", "a.b.x", "a.z", "c"},
         {6, std::nullopt, std::nullopt, 12}},
        {"brackets that close the wrong way", R"({"a":[}],"c":1})", {"a[0]", "c"}, {std::nullopt, std::nullopt}},
        {"the first spelling of a key is the one gone into", R"({"a":{"x":1},"A":{"b":2},"b":3})",
         {"a.b", "A.b", "a.x", "A.x", "b"}, {std::nullopt, std::nullopt, 6, 6, 25}},
        {"the same path twice, and paths out of order", R"({"x":1,"y":{"z":2}})", {"y.z", "x", "y.z", "y"},
         {12, 1, 12, 7}},
        {"paths that start others", R"({"a":{"b":[{"c":1}]}})", {"a.b[0].c", "a", "a.b[0]", "a.b"},
         {12, 1, 11, 6}},
        {"a top level that is an array", R"([{"a":1},[2]])", {"[1][0]", "[0].a", "[2]", "a"},
         {10, 2, std::nullopt, std::nullopt}},
        {"an element and a key into one value", R"({"a":{"0":1}})", {"a[0]", "a.0"}, {std::nullopt, 6}},
        {"a key cut short and the key it may stand for",
         "{\"" + std::string(64, 'a') + "...\":{\"k\":1},\"" + std::string(70, 'a') + "\":{\"k\":2,\"m\":3}}",
         {cutKey, cutKey + ".k", cutKey + ".m", "[\"" + std::string(70, 'a') + "\"].m"},
         {1, 72, std::nullopt, 159}},
        {"broken after the keys found", R"({"limit":1,"x":{"y":)", {"limit", "x.y", "x.z"},
         {1, 16, std::nullopt}},
        {"text after the document", R"({"a":1} {"b":[)", {"a", "b"}, {1, std::nullopt}},
    };
    for (const Many& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string_view> paths(c.paths.begin(), c.paths.end());
        // The comparison alone would pass if both lookups were wrong in the same way, so the
        // offsets are also checked against the table.
        expectAsEachAlone(c.document, paths, c.document);
        const std::vector<std::optional<errors::TextPosition>> got = json::KeyPositions(c.document, paths);
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            ASSERT_EQ(c.want[i].has_value(), got[i].has_value()) << c.paths[i];
            if (!got[i]) continue;
            EXPECT_EQ(*c.want[i], got[i]->Offset) << c.paths[i];
        }
    }
}

// A thread keeps the pass's storage from one call to the next: what one
// document and its paths leave behind never shows in the next answers.
TEST(KeyPositions, APassLeavesNothingToTheNext) {
    // Here x lies inside "a b"; in the narrow document below, "a b" lies inside x. A step kept
    // from the earlier pass would therefore lead to a wrong place.
    const std::string wide = "{\"a b\":{\"x\":[1,2]},\"" + std::string(70, 'k') + "\":3,\"c\":4}";
    const std::string cutKey = "[\"" + std::string(64, 'k') + "...\"]";
    const std::vector<std::string_view> widePaths = {R"(["a b"].x[1])", R"(["a\u0020b"])", "c", cutKey};
    const std::vector<std::string_view> narrowPaths = {"x", "a"};
    const auto offsets = [](const std::vector<std::optional<errors::TextPosition>>& places) {
        std::vector<std::optional<std::size_t>> got;
        for (const auto& place : places) got.push_back(place ? std::optional(place->Offset) : std::nullopt);
        return got;
    };
    const auto first = offsets(json::KeyPositions(wide, widePaths));
    EXPECT_EQ(offsets(json::KeyPositions(R"({"x":{"a b":1}})", narrowPaths)),
              (std::vector<std::optional<std::size_t>>{1, std::nullopt}));
    // The wide document is read again after the narrow one and must give its first answers, which
    // the next line pins to fixed offsets.
    EXPECT_EQ(first, offsets(json::KeyPositions(wide, widePaths)));
    EXPECT_EQ(first, (std::vector<std::optional<std::size_t>>{15, 1, 94, 19}));
}

// Lines and columns are counted once for all the places, in any order of the paths.
TEST(KeyPositions, CountsLinesAcrossThePlaces) {
    const std::string document = "{\n\"a\": 1,\r\n \"b\": [\n\n  2, 3],\n\t\"c\": {\"d\": 4}\n}";
    // Out of document order on purpose; the wanted places below follow this order.
    const std::vector<std::string_view> paths = {"c.d", "b[1]", "a", "b", "b[0]", "c"};
    const std::vector<std::optional<errors::TextPosition>> got = json::KeyPositions(document, paths);
    const Place want[] = {{6, 8}, {5, 6}, {2, 1}, {3, 2}, {5, 3}, {6, 2}};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(got[i].has_value()) << paths[i];
        EXPECT_EQ(want[i].line, got[i]->Line) << paths[i];
        EXPECT_EQ(want[i].column, got[i]->Column) << paths[i];
    }
}

// The paths of real diagnostics lead to the key they name: the reader's
// errors, and the lint step's warnings.
TEST(KeyPosition, FindsThePathsOfDiagnostics) {
    // The place is found by searching for key, which gives its first occurrence, so the text must
    // not appear earlier in the document.
    struct Diagnosed {
        std::string document;
        std::string key;  // the text at the place the path must lead to
    };
    // Where a key is given twice, the lookup leads to the first spelling, even when the error is
    // about the second: "LIMIT":2 is the repeat, but the place is that of "limit":1.
    const Diagnosed errors[] = {
        {"{\"entities\": [{\"type\": \"a\"},\n  {\"constraints\": [{}, {\"value\": 1}]}]}", "\"value\": 1"},
        {R"({"relations":[{"depth":{"max":18446744073709551615}}]})", "\"max\""},
        {R"({"limit":1,"LIMIT":2})", "\"limit\":1"},
        {R"({"modifiers":[{"selectedTypeId":1,"SelectedTypeID":1}]})", "\"selectedTypeId\""},
        {R"({"a b":1,"a b":2})", "\"a b\":1"},
        {R"({"return":{"entities":[0,"1"]}})", "\"1\""},
    };
    for (const Diagnosed& d : errors) {
        entity::IncomingQueryJSON query;
        const auto read = json::Unmarshal(d.document, query);
        ASSERT_FALSE(read.has_value()) << d.document;
        const std::string& path = read.error().Place().Path;
        SCOPED_TRACE(path);
        const auto got = json::KeyPosition(d.document, path);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(d.document.find(d.key), got->Offset);
    }

    const std::string longKey = std::string(70, 'k') + "-";
    // Only the first warning of each document is looked up, so a new warning that comes before it
    // would change what the row tests. The long key is searched for by its start, as its path
    // holds only the cut form.
    const Diagnosed warned[] = {
        {R"({"entites":[]})", "\"entites\""},
        {R"({"a b":2,"x":1})", "\"a b\""},
        {R"({"return":{"\n":1}})", R"("\n")"},
        {"{\"" + longKey + "\":1}", "\"k"},
        {R"({"limit":-1,"relations":[{"type":"r","entityFrom":0,"entityTo":-1,"depth":{"min":3,"max":1}}],"entities":[{}]})",
         "\"depth\""},
        {R"({"return":{"entities":[0]},"entities":[{"type":"t","constraints":[{"attribute":"a","value":"1","dataType":"float"}]}]})",
         "\"dataType\""},
    };
    for (const Diagnosed& d : warned) {
        // Warnings come with a converted query, so these documents must convert without an error.
        const auto converted = Convert(d.document);
        ASSERT_TRUE(converted.has_value()) << converted.error().Message();
        ASSERT_FALSE(converted->Warnings.empty()) << d.document;
        const std::string& path = converted->Warnings.front().Path;
        SCOPED_TRACE(path);
        const auto got = json::KeyPosition(d.document, path);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(d.document.find(d.key), got->Offset);
    }
}

// Random documents, written with the offset of every key and element noted
// beside its path: each path must lead back to its offset.
class DocumentWriter {
public:
    // The seed fixes the whole sequence of choices, so a document can be made again from its seed
    // alone with the same standard library.
    explicit DocumentWriter(unsigned seed) : random_(seed) {}

    struct Noted {
        std::string path;
        std::size_t offset;
    };

    // Adds to noted without clearing it, and keeps a pointer to it that later calls replace. A
    // second call goes on with the random sequence and so writes another document.
    std::string Write(std::vector<Noted>& noted) {
        text_.clear();
        noted_ = &noted;
        blanks();
        object("", 0);
        blanks();
        return text_;
    }

private:
    // A key as a document writes it and as a path names it.
    struct Key {
        std::string_view written;
        std::string_view named;
    };
    // No two names are equal when ASCII case is ignored, since the second of such a pair would
    // lead to the first one's place. The two accented keys differ in the case of their first
    // letter alone; that letter is not ASCII, so they must stay apart.
    static constexpr Key keys[] = {
        {"type", "type"},
        {"ent\\u0069ties", "entities"},
        {"DEPTH", "depth"},
        {"x_1", "x_1"},
        {"a b", "[\"a b\"]"},
        {"\\u00e9t\\u00e9", "[\"\xC3\xA9t\xC3\xA9\"]"},
        {"\xC3\x89t\xC3\xA9", "[\"\xC3\x89t\xC3\xA9\"]"},
        {"quote\\\"d", "[\"quote\\\"d\"]"},
        {"line\\nfeed", "[\"line\\u000afeed\"]"},
        {"", "[\"\"]"},
    };
    // One string holds an escaped quote and brackets, which a scan must not take for the end of
    // the string or for nesting.
    static constexpr std::string_view scalars[] = {"1", "-2.5e3", "true", "null", R"("s]\"}{[")", R"("")", "0"};
    static constexpr std::string_view blankRuns[] = {"", "", " ", "\n", "\r\n\t", "  "};

    // Gives 0 to n - 1. n must not be 0: n - 1 would wrap round to the largest value.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    void blanks() { text_ += blankRuns[below(std::size(blankRuns))]; }

    // A bracketed name follows its parent directly, a plain one after a dot: return and ["a b"]
    // give return["a b"], return and type give return.type. At the top level a plain name stands
    // alone.
    static std::string join(const std::string& path, std::string_view key) {
        if (key.starts_with('[') || path.empty()) return path + std::string(key);
        return path + "." + std::string(key);
    }

    void value(const std::string& path, int depth) {
        // Two picks in four are scalars. From depth 4 on the pick is fixed at 3, a scalar, which
        // ends the recursion.
        const std::size_t pick = depth < 4 ? below(4) : 3;
        if (pick == 0) {
            object(path, depth + 1);
        } else if (pick == 1) {
            array(path, depth + 1);
        } else {
            text_ += scalars[below(std::size(scalars))];
        }
    }

    void object(const std::string& path, int depth) {
        text_ += '{';
        // Each key at most once, in a random order.
        std::vector<Key> left(std::begin(keys), std::end(keys));
        std::shuffle(left.begin(), left.end(), random_);
        // Ten keys give below(6), so an object has none to five of them, and the shuffle decides
        // which.
        left.resize(below(left.size() / 2 + 1));
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (i > 0) text_ += ',';
            blanks();
            const std::string keyPath = join(path, left[i].named);
            // Noted before the quote is written, when the text's length is the offset the quote
            // will get. Blanks must come before this line, or the offset would point at them.
            noted_->push_back({keyPath, text_.size()});
            text_ += '"';
            text_ += left[i].written;
            text_ += '"';
            blanks();
            text_ += ':';
            blanks();
            value(keyPath, depth);
            blanks();
        }
        text_ += '}';
    }

    void array(const std::string& path, int depth) {
        text_ += '[';
        const std::size_t count = below(4);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) text_ += ',';
            blanks();
            const std::string elementPath = path + "[" + std::to_string(i) + "]";
            // value() writes no blanks in front, so the length here is the offset of the element's
            // first byte.
            noted_->push_back({elementPath, text_.size()});
            value(elementPath, depth);
            blanks();
        }
        text_ += ']';
    }

    std::mt19937 random_;
    std::string text_;
    std::vector<Noted>* noted_ = nullptr;
};

// The paths of a generated document and paths near them: each with an
// element or a key more, its last index one higher, its letters capitals.
std::vector<std::string> nearPaths(const std::vector<DocumentWriter::Noted>& noted) {
    std::vector<std::string> paths;
    for (const DocumentWriter::Noted& n : noted) {
        paths.push_back(n.path);
        // Many of these added steps lead nowhere, such as an index into a number. That is wanted:
        // the paths serve to compare the two lookups, not to be found.
        paths.push_back(n.path + "[0]");
        paths.push_back(n.path + ".type");
        // Holds only for a path that ends in a number: x_1[2] also gives x_1[3]. A quoted key such
        // as ["a b"] ends in a bracket too, and stoul would throw on it.
        if (const std::size_t open = n.path.rfind('['); open != std::string::npos && n.path.back() == ']' &&
                                                         n.path[open + 1] != '"') {
            const std::size_t index = std::stoul(n.path.substr(open + 1));
            paths.push_back(n.path.substr(0, open) + "[" + std::to_string(index + 1) + "]");
        }
        std::string capitals = n.path;
        std::ranges::transform(capitals, capitals.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
        paths.push_back(capitals);
    }
    return paths;
}

TEST(KeyPosition, FindsEveryKeyAndElementOfGeneratedDocuments) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::vector<DocumentWriter::Noted> noted;
        const std::string document = DocumentWriter(seed).Write(noted);
        for (const DocumentWriter::Noted& n : noted) {
            const auto got = json::KeyPosition(document, n.path);
            ASSERT_TRUE(got.has_value()) << n.path << " in " << document;
            // An assertion rather than an expectation, so that the first wrong place ends the test
            // instead of filling the log.
            ASSERT_EQ(n.offset, got->Offset) << n.path << " in " << document;
        }
        const std::vector<std::string> near = nearPaths(noted);
        expectAsEachAlone(document, std::vector<std::string_view>(near.begin(), near.end()), document);
    }
}

// Nesting costs no call per level: a path a hundred thousand elements deep,
// and a value as deep skipped on the way to a later key.
TEST(KeyPosition, DeepNestingIsWalkedWithoutRecursion) {
    // The reader refuses documents deeper than 1024 levels, but the lookup has no such limit and
    // must walk this one to its end.
    constexpr std::size_t depth = 100000;
    const std::string document = "{\"x\":" + std::string(depth, '[') + "1" + std::string(depth, ']') + ",\"limit\":1}";
    std::string path = "x";
    for (std::size_t i = 0; i < depth; ++i) path += "[0]";
    const auto element = json::KeyPosition(document, path);
    ASSERT_TRUE(element.has_value());
    // The only 1 before "limit" is the innermost element, so the first one found is the right
    // place.
    EXPECT_EQ(document.find('1'), element->Offset);
    const auto limit = json::KeyPosition(document, "limit");
    ASSERT_TRUE(limit.has_value());
    EXPECT_EQ(document.find("\"limit\""), limit->Offset);
    // The arrays never close here, so "limit" lies inside x and is no top-level key.
    EXPECT_FALSE(json::KeyPosition("{\"x\":" + std::string(depth, '[') + ",\"limit\":1}", "limit").has_value());
    // In one pass, one path goes all the way in, one skips the value, and one stops at its key.
    const std::vector<std::string_view> paths = {path, "limit", "x"};
    // A label stands in for the document, which would put 200000 brackets into each failure
    // message.
    expectAsEachAlone(document, paths, "the deep document");
}

// Documents broken at random: truncated, bytes changed to ones that matter to
// the scan, bytes dropped. Each is copied into a buffer of its exact size, so
// that the sanitizer build catches any read past its end; a place found must
// lie inside the document, on a key's quote or a value's first byte. The
// one pass over many paths answers each as the walk of each does.
TEST(KeyPosition, MutatedDocumentsAreReadInBounds) {
    constexpr std::string_view telling = "\"\\{}[],: \nu0";
    std::mt19937 random(7);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (unsigned seed = 0; seed < 200; ++seed) {
        std::vector<DocumentWriter::Noted> noted;
        const std::string original = DocumentWriter(seed).Write(noted);
        const std::vector<std::string> near = nearPaths(noted);
        const std::vector<std::string_view> paths(near.begin(), near.end());
        for (int round = 0; round < 40; ++round) {
            // Starts from the original each round, so a document carries one to three edits and
            // still looks much like JSON.
            std::string mutated = original;
            // Stops once nothing is left, because below(0) has no valid answer; a cut at 0 empties
            // the text.
            for (std::size_t edits = 1 + below(3); edits > 0 && !mutated.empty(); --edits) {
                const std::size_t at = below(mutated.size());
                switch (below(3)) {
                    case 0: mutated.resize(at); break;
                    case 1: mutated[at] = telling[below(telling.size())]; break;
                    default: mutated.erase(at, 1);
                }
            }
            // A std::string keeps a null byte after its end, so reading one byte too far in it
            // would go unnoticed; this buffer has none.
            const std::unique_ptr<char[]> exact(new char[mutated.size()]);
            std::copy(mutated.begin(), mutated.end(), exact.get());
            const std::string_view document(exact.get(), mutated.size());
            for (const DocumentWriter::Noted& n : noted) {
                // The path comes from the document before its edits, so it may now lead nowhere or
                // to another value. The offset is therefore not compared, only its bounds and the
                // byte it points at.
                const auto got = json::KeyPosition(document, n.path);
                if (!got) continue;
                ASSERT_LT(got->Offset, document.size()) << n.path << " in " << mutated;
                const char c = document[got->Offset];
                // The bytes that can begin a key or a JSON value: a quote, a bracket, a number, or
                // the first letter of true, false or null.
                EXPECT_TRUE(c == '"' || c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
                            c == 'f' || c == 'n')
                    << n.path << " in " << mutated;
            }
            expectAsEachAlone(document, paths, mutated);
        }
    }
}

}  // namespace
