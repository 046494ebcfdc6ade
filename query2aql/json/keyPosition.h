// The place in a document's text of the key that a key path names, for
// diagnostics that carry a path and want a line and column as well.
//
//   const std::string document = "{\n  \"relations\": [{\"type\": \"r\", \"entityTo\": \"0\"}]\n}";
//   json::KeyPosition(document, "relations[0].entityTo");  // line 2, column 31: the key's opening quote
//   json::KeyPosition(document, "relations[0]");           // line 2, column 17: the element's first byte
//   json::KeyPosition(document, "limit");                  // none: no such key
//
// Paths are spelled as the reader and the lint step spell them: keys joined
// by points, [N] for an array's element, and ["..."] for a key that is not
// made of ASCII letters, digits and underscores (with \" \\ and \u00XX
// escapes, and "..." after the first 64 bytes of a longer key). The empty
// path names the whole document, which has no key: none. A key matches as
// the reader matches keys, without regard to ASCII case and after its JSON
// escapes are decoded ("ent\u0069ties" is entities), and the first key of
// an object that matches is the one taken.
//
// The scan follows the path alone, skipping every other value whole, and
// reads the document only as far as the path leads: a document broken after
// the key still gives its place, one broken on the way to it gives none. It is
// meant to run once a diagnostic needs a place, not on the way of a
// conversion. It never reads past the document's last byte, and makes no
// call per level of the document, so any depth of nesting is safe.
//
// KeyPositions places many paths in one pass over the document, with the
// answer KeyPosition gives for each: a caller with several diagnostics on
// one document reads it once rather than once a diagnostic.
//
//   const std::string_view paths[] = {"relations[0].entityTo", "limit"};
//   json::KeyPositions(document, paths);  // {line 2 column 31, none}
//
// Threads: each thread keeps its own storage for the many-path pass, from one
// call to the next; any number may run at once.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "query2aql/errors/error.h"

namespace query2aql::json {

// The position of the key that path names in document: of its opening
// quote, or for an array's element of the element's first byte. None when
// the path is empty or malformed, names nothing in the document, or leads
// through a part of the text that is no JSON.
[[nodiscard]] std::optional<errors::TextPosition> KeyPosition(std::string_view document, std::string_view path);

// For each of paths, in order, what KeyPosition gives for it. The document
// is read once, and only until every path has its place.
[[nodiscard]] std::vector<std::optional<errors::TextPosition>> KeyPositions(std::string_view document,
                                                                            std::span<const std::string_view> paths);

}  // namespace query2aql::json
