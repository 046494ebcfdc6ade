// The reader's walk over the parser's tree that also collects the paths of
// the keys that name no field (see treeSource.h for why it has a file of its
// own).
#include "query2aql/json/detail/treeSource.h"

namespace query2aql::json::detail {

bool ReadTreeCollectingUnknownKeys(TreeState& state, entity::IncomingQueryJSON& out,
                                   Given<entity::IncomingQueryJSON>& given) {
    TreeSource<true> source(state);
    return RecordWalk(source).Read(state.tape.Root(), out, given) != nullptr;
}

}  // namespace query2aql::json::detail
