// Places a document's warnings in it: the paths of those still without a
// position go to json::KeyPositions together, so that the document is read
// once however many warnings it has.
#include "query2aql/query2aql.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "query2aql/json/keyPosition.h"

namespace query2aql {

void PlaceWarnings(std::span<lint::Warning> warnings, std::string_view document) {
    // Kept from one document to the next, so that placing allocates little.
    thread_local std::vector<lint::Warning*> unplaced;
    thread_local std::vector<std::string_view> paths;
    unplaced.clear();
    paths.clear();
    for (lint::Warning& warning : warnings) {
        if (warning.Position || warning.Path.empty()) continue;
        unplaced.push_back(&warning);
        paths.push_back(warning.Path);
    }
    if (paths.empty()) return;
    const std::vector<std::optional<errors::TextPosition>> positions = json::KeyPositions(document, paths);
    for (std::size_t i = 0; i < unplaced.size(); ++i) unplaced[i]->Position = positions[i];
}

}  // namespace query2aql
