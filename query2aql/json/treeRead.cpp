// The reader's plain walk over the parser's tree, and the messages of the
// faults it finds.
#include "query2aql/json/detail/treeRead.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query2aql/json/detail/treeSource.h"
#include "query2aql/text/escape.h"

namespace query2aql::json::detail {
namespace {

using simdjson::dom::element_type;

std::string_view wantName(Want want) {
    switch (want) {
        case Want::Object: return "object";
        case Want::Array: return "array";
        case Want::String: return "string";
        case Want::Integer: return "integer";
    }
    // Both switches name their cases without a default, so this line answers only for a value that
    // is none of them.
    return "value";
}

std::string_view kindName(element_type type) {
    switch (type) {
        case element_type::ARRAY: return "array";
        case element_type::OBJECT: return "object";
        // The parser gives UINT64 only to whole numbers above the signed 64-bit range; the message
        // calls both integers.
        case element_type::INT64:
        case element_type::UINT64: return "integer";
        case element_type::DOUBLE: return "number";
        case element_type::STRING: return "string";
        case element_type::BOOL: return "boolean";
        case element_type::NULL_VALUE: return "null";
    }
    return "value";
}

// A key is written bare in a path when it is made of ASCII letters, digits
// and underscores; any other key is written as ["..."] with JSON escapes, so
// the message stays on one line.
bool isPlainKey(std::string_view key) {
    // An empty key would leave nothing to see in a path, so it is written as [""].
    if (key.empty()) return false;
    for (const char c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

// Keys longer than this are cut short in messages.
constexpr std::size_t maxKeyInMessage = 64;

// The cut is made before escaping, so the limit counts the key's own bytes and the escaped text
// may be longer. key[end] is the first byte left out: with a three-byte character at bytes 63 to
// 65, key[64] is a continuation byte, end falls to 63, and the whole character is dropped.
void appendQuotedKey(std::string& out, std::string_view key) {
    std::size_t end = key.size();
    bool cut = false;
    if (end > maxKeyInMessage) {
        end = maxKeyInMessage;
        // Back up to the first byte of a UTF-8 sequence, so that no character is split.
        while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
        cut = true;
    }
    out += "[\"";
    text::AppendEscaped(out, key.substr(0, end), text::Form::PathKey);
    if (cut) out += "...";
    out += "\"]";
}

}  // namespace

std::string PathText(std::span<const Step> steps) {
    std::string path;
    AppendPathText(path, steps);
    return path;
}

// Steps run from the outermost inwards: relations, 0, entityTo gives relations[0].entityTo. The
// point depends on what this call has added, not on what path held before, so a path appended to
// other text does not begin with one.
void AppendPathText(std::string& path, std::span<const Step> steps) {
    const std::size_t begin = path.size();
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        switch (step->kind) {
            case Step::Kind::Index:
                path += '[';
                path += std::to_string(step->index);
                path += ']';
                break;
            case Step::Kind::Key:
                if (!isPlainKey(step->name)) {
                    appendQuotedKey(path, step->name);
                    break;
                }
                // A key from the document that passed the check is written just as a field's name
                // is.
                [[fallthrough]];
            case Step::Kind::Field:
                if (path.size() != begin) path += '.';
                path += step->name;
                break;
        }
    }
}


TreeReader::TreeReader() = default;
TreeReader::~TreeReader() = default;
TreeReader::TreeReader(TreeReader&&) noexcept = default;
TreeReader& TreeReader::operator=(TreeReader&&) noexcept = default;

// The strings kept for the next read's paths: enough for the keys a lint
// reports, each no larger than a long path, so that what is kept stays small.
namespace {
constexpr std::size_t spareKeysKept = 128;
constexpr std::size_t spareKeyRoom = 256;
}  // namespace

// Moves strings out of keys until the store is full, then empties keys, which frees the rest.
// Capacity is tested rather than length, since a short string can still hold a large allocation.
void TreeReader::Recycle(std::vector<std::string>& keys) {
    for (std::string& key : keys) {
        if (spareKeys_.size() == spareKeysKept) break;
        if (key.capacity() <= spareKeyRoom) spareKeys_.push_back(std::move(key));
    }
    keys.clear();
}

bool TreeReader::Read(const simdjson::dom::document& document, std::size_t budget, entity::IncomingQueryJSON& out,
                      Given<entity::IncomingQueryJSON>& given, std::vector<std::string>* unknownKeys,
                      std::size_t maxUnknownKeys) {
    // The state outlives the read, so that Fault and UnknownKeysLeftOut can answer from it;
    // everything a former read left in it must therefore be reset below.
    if (!state_) state_ = std::make_unique<TreeState>(document);
    TreeState& state = *state_;
    state.tape = Tape(document);
    state.budget = HeapBudget(budget);
    state.unknownKeys.clear();
    state.failure.path.clear();
    state.path.Clear();
    state.collected = unknownKeys;
    // Set on every read because the store is a member of the reader: after a move, the state would
    // still point into the old one.
    state.spareKeys = &spareKeys_;
    state.maxCollected = maxUnknownKeys;
    state.leftOut = 0;
    return unknownKeys ? ReadTreeCollectingUnknownKeys(state, out, given) : ReadTree(state, out, given);
}

bool ReadTree(TreeState& state, entity::IncomingQueryJSON& out, Given<entity::IncomingQueryJSON>& given) {
    TreeSource<false> source(state);
    return RecordWalk(source).Read(state.tape.Root(), out, given) != nullptr;
}

std::size_t TreeReader::UnknownKeysLeftOut() const { return state_ ? state_->leftOut : 0; }

// Call only after a Read that failed: state_ is used without a check, and the failure is the one
// that read recorded.
errors::Error TreeReader::Fault() const {
    const Failure& failure = state_->failure;
    // The failure lists its steps from the innermost outwards, so they are reversed here.
    std::string path = PathText(std::vector<Step>(failure.path.rbegin(), failure.path.rend()));
    std::string message = path.empty() ? "top level" : path;
    message += ": ";
    // Stays as it is for WrongKind and NotWhole; the other problems set their own kind.
    errors::Kind kind = errors::Kind::WrongType;
    switch (failure.problem) {
        case Problem::WrongKind:
            message += "want ";
            message += wantName(failure.want);
            message += ", got ";
            message += kindName(failure.got);
            break;
        case Problem::NotWhole: message += "want integer, got number with fraction or exponent"; break;
        case Problem::OutOfRange:
            message += "integer outside the 64-bit signed range";
            kind = errors::Kind::OutOfRange;
            break;
        case Problem::Repeated:
            message += "key given twice";
            kind = errors::Kind::RepeatedKey;
            break;
        case Problem::TooLarge:
            message += "the record outgrows the reader's budget of " + std::to_string(state_->budget.Total()) + " bytes";
            kind = errors::Kind::TooLarge;
            break;
    }
    errors::Place place;
    // Moved only now, as the message was built from it. For a fault at the top level it stays
    // empty, and only the message says "top level".
    place.Path = std::move(path);
    return errors::Error(kind, std::move(message), std::move(place));
}

}  // namespace query2aql::json::detail
