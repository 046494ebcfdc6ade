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
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/json/unmarshal.h"
#include "query2aql/query2aql.h"

using namespace query2aql;

namespace {

struct Place {
    std::size_t line, column;
};

struct Case {
    std::string name;
    std::string document;
    std::string path;
    std::optional<Place> want;
};

TEST(KeyPosition, FindsTheKeyOrElementOfAPath) {
    const std::string longKey = std::string(70, 'a') + "-";
    // A key cut short where a two-byte character straddles its 64th byte.
    const std::string longAccented = std::string(63, 'b') + "\xC3\xA9" + "tail";
    const Case cases[] = {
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
    const char* const malformedPaths[] = {"limit.", ".limit", "a..b", "a[", "a[]", "a[x]", "a[-1]", "a[1",
                                          R"(["a)", R"(["a"x)", R"(["a\)", R"(["\q"])",
                                          "a[99999999999999999999999]"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<errors::TextPosition> got = json::KeyPosition(c.document, c.path);
        ASSERT_EQ(c.want.has_value(), got.has_value());
        if (!got) continue;
        EXPECT_EQ(c.want->line, got->Line);
        EXPECT_EQ(c.want->column, got->Column);
    }
    for (const char* path : malformedPaths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(json::KeyPosition(R"({"a":[{"b":1}],"limit":1})", path).has_value());
    }
}

// The paths of real diagnostics lead to the key they name: the reader's
// errors, and the lint step's warnings.
TEST(KeyPosition, FindsThePathsOfDiagnostics) {
    struct Diagnosed {
        std::string document;
        std::string key;  // the text at the place the path must lead to
    };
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
    explicit DocumentWriter(unsigned seed) : random_(seed) {}

    struct Noted {
        std::string path;
        std::size_t offset;
    };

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
    static constexpr std::string_view scalars[] = {"1", "-2.5e3", "true", "null", R"("s]\"}{[")", R"("")", "0"};
    static constexpr std::string_view blankRuns[] = {"", "", " ", "\n", "\r\n\t", "  "};

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    void blanks() { text_ += blankRuns[below(std::size(blankRuns))]; }

    static std::string join(const std::string& path, std::string_view key) {
        if (key.starts_with('[') || path.empty()) return path + std::string(key);
        return path + "." + std::string(key);
    }

    void value(const std::string& path, int depth) {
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
        left.resize(below(left.size() / 2 + 1));
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (i > 0) text_ += ',';
            blanks();
            const std::string keyPath = join(path, left[i].named);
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

TEST(KeyPosition, FindsEveryKeyAndElementOfGeneratedDocuments) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::vector<DocumentWriter::Noted> noted;
        const std::string document = DocumentWriter(seed).Write(noted);
        for (const DocumentWriter::Noted& n : noted) {
            const auto got = json::KeyPosition(document, n.path);
            ASSERT_TRUE(got.has_value()) << n.path << " in " << document;
            ASSERT_EQ(n.offset, got->Offset) << n.path << " in " << document;
        }
    }
}

// Nesting costs no call per level: a path a hundred thousand elements deep,
// and a value as deep skipped on the way to a later key.
TEST(KeyPosition, DeepNestingIsWalkedWithoutRecursion) {
    constexpr std::size_t depth = 100000;
    const std::string document = "{\"x\":" + std::string(depth, '[') + "1" + std::string(depth, ']') + ",\"limit\":1}";
    std::string path = "x";
    for (std::size_t i = 0; i < depth; ++i) path += "[0]";
    const auto element = json::KeyPosition(document, path);
    ASSERT_TRUE(element.has_value());
    EXPECT_EQ(document.find('1'), element->Offset);
    const auto limit = json::KeyPosition(document, "limit");
    ASSERT_TRUE(limit.has_value());
    EXPECT_EQ(document.find("\"limit\""), limit->Offset);
    EXPECT_FALSE(json::KeyPosition("{\"x\":" + std::string(depth, '[') + ",\"limit\":1}", "limit").has_value());
}

// Documents broken at random: truncated, bytes changed to ones that matter to
// the scan, bytes dropped. Each is copied into a buffer of its exact size, so
// that the sanitizer build catches any read past its end; a place found must
// lie inside the document, on a key's quote or a value's first byte.
TEST(KeyPosition, MutatedDocumentsAreReadInBounds) {
    constexpr std::string_view telling = "\"\\{}[],: \nu0";
    std::mt19937 random(7);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (unsigned seed = 0; seed < 200; ++seed) {
        std::vector<DocumentWriter::Noted> noted;
        const std::string original = DocumentWriter(seed).Write(noted);
        for (int round = 0; round < 40; ++round) {
            std::string mutated = original;
            for (std::size_t edits = 1 + below(3); edits > 0 && !mutated.empty(); --edits) {
                const std::size_t at = below(mutated.size());
                switch (below(3)) {
                    case 0: mutated.resize(at); break;
                    case 1: mutated[at] = telling[below(telling.size())]; break;
                    default: mutated.erase(at, 1);
                }
            }
            const std::unique_ptr<char[]> exact(new char[mutated.size()]);
            std::copy(mutated.begin(), mutated.end(), exact.get());
            const std::string_view document(exact.get(), mutated.size());
            for (const DocumentWriter::Noted& n : noted) {
                const auto got = json::KeyPosition(document, n.path);
                if (!got) continue;
                ASSERT_LT(got->Offset, document.size()) << n.path << " in " << mutated;
                const char c = document[got->Offset];
                EXPECT_TRUE(c == '"' || c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
                            c == 'f' || c == 'n')
                    << n.path << " in " << mutated;
            }
        }
    }
}

}  // namespace
