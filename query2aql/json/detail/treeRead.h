// Reads the tree of a parsed document into a record; on a fault, says what
// went wrong and where.
//
//   TreeReader tree;
//   Given<entity::IncomingQueryJSON> given;
//   if (!tree.Read(parser.doc, decoded, given)) return std::unexpected(tree.Fault());
//
// The walk follows the record's known structure only, which is at most five
// levels deep; a value under a key that names no field is skipped whole
// without being looked into, so the parser's depth limit is the only bound
// that deep documents meet. A fault is noted as a small value; its message,
// with the path to the fault, is made only once the walk has failed, so a
// successful read allocates nothing but the record's own strings and lists.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"
#include "query2aql/json/detail/recordWalk.h"

namespace query2aql::json::detail {

struct TreeState;

class TreeReader {
public:
    TreeReader();
    ~TreeReader();
    TreeReader(TreeReader&&) noexcept;
    TreeReader& operator=(TreeReader&&) noexcept;

    // Reads the parsed document into out, noting in given which fields it
    // gave and, when unknownKeys is not null, appending to it the path of
    // each key that names no field, in document order, until it holds
    // maxUnknownKeys paths, and counting the others (UnknownKeysLeftOut). The record may
    // take budget bytes of heap (see ReadOptions::Budget). Returns false on a
    // fault, which Fault() then describes; out may then hold part of the
    // document.
    bool Read(const simdjson::dom::document& document, std::size_t budget, entity::IncomingQueryJSON& out,
              Given<entity::IncomingQueryJSON>& given, std::vector<std::string>* unknownKeys,
              std::size_t maxUnknownKeys);

    // Empties keys, a list of unknown keys' paths that an earlier read
    // gave, keeping some of its strings to write the next read's paths into.
    void Recycle(std::vector<std::string>& keys);

    // How many unknown keys the last read counted past maxUnknownKeys.
    [[nodiscard]] std::size_t UnknownKeysLeftOut() const;

    // The last read's fault: its message, kind and path. Valid until the
    // parser's next parse, since unknown keys in the path point into its
    // strings.
    [[nodiscard]] errors::Error Fault() const;

private:
    std::unique_ptr<TreeState> state_;
    std::vector<std::string> spareKeys_;
};

}  // namespace query2aql::json::detail
