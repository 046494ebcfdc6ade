// Fuzz target: the one pass that places many key paths. An input is key
// paths, one a line, then a NUL byte, then the document; an input without
// a NUL byte is a document alone, placed with paths that query documents
// hold. The pass must give each path what KeyPosition gives it alone, and
// a place found lies inside the document, on a key's opening quote or a
// value's first byte, with the line and column that the reader's own count
// gives that offset. The document ends where the fuzzer's buffer ends, so
// that the sanitizer catches any read past it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/fuzzFail.h"
#include "query2aql/json/detail/syntaxScan.h"
#include "query2aql/json/keyPosition.h"

using namespace query2aql;

namespace {

constexpr std::string_view usualPaths[] = {
    "limit",          "entities",          "entities[0]",         "entities[1].type",   "entities[0].constraints[0].value",
    "relations[0]",   "relations[0].depth", "relations[0].depth.max", "return.entities[1]", "modifiers[0].selectedTypeId",
    "[0]",            "a",                 "a.b",                 "a[0].b",             R"(["a b"])",
};

bool startsPlace(char c) {
    return c == '"' || c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> paths(std::begin(usualPaths), std::end(usualPaths));
    std::string_view document = input;
    if (const std::size_t nul = input.find('\0'); nul != std::string_view::npos) {
        paths.clear();
        for (std::string_view list = input.substr(0, nul); !list.empty();) {
            const std::size_t feed = list.find('\n');
            paths.push_back(list.substr(0, feed));
            list.remove_prefix(feed == std::string_view::npos ? list.size() : feed + 1);
        }
        document = input.substr(nul + 1);
    }

    const std::vector<std::optional<errors::TextPosition>> many = json::KeyPositions(document, paths);
    if (many.size() != paths.size()) fuzzkit::Fail("not one answer a path", input);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<errors::TextPosition> alone = json::KeyPosition(document, paths[i]);
        if (alone.has_value() != many[i].has_value()) fuzzkit::Fail("the one pass finds what the walk does not", input);
        if (!alone) continue;
        if (alone->Offset != many[i]->Offset || alone->Line != many[i]->Line || alone->Column != many[i]->Column)
            fuzzkit::Fail("the one pass and the walk give other places", input);
        if (alone->Offset >= document.size() || !startsPlace(document[alone->Offset]))
            fuzzkit::Fail("a place on no key and no value", input);
        const errors::TextPosition counted = json::detail::PositionAt(document, alone->Offset);
        if (alone->Line != counted.Line || alone->Column != counted.Column)
            fuzzkit::Fail("a place's line or column miscounted", input);
    }
    return 0;
}
