// The JSON reader: parses a document with simdjson's DOM parser and walks the
// tree into a query record (treeRead.cpp). A large document is first read in
// one pass with simdjson's On-Demand parser, which builds no tree
// (onePassRead.cpp); anything that pass does not handle sends the document to
// the tree walk, which alone decides the messages.
#include "query2aql/json/unmarshal.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "query2aql/json/detail/onePassRead.h"
#include "query2aql/json/detail/recordWalk.h"
#include "query2aql/json/detail/syntaxScan.h"
#include "query2aql/json/detail/treeRead.h"

namespace query2aql::json {
namespace {

using detail::Given;

static_assert(Reader::Padding == simdjson::SIMDJSON_PADDING, "Reader::Padding must match the parser's padding");
static_assert(MaxDocumentSize == simdjson::SIMDJSON_MAXSIZE_BYTES, "MaxDocumentSize must match the parser's limit");

// A reader keeps its parser and buffer for the next document unless they grew
// past this size; a single huge document should not pin its memory for the
// life of the thread.
constexpr std::size_t keptCapacity = std::size_t{64} << 20;
// A document of this size or more is large: by default it is first tried in
// one pass, without a tree, and the parsers' indices of it are let go as soon
// as they are of no more use. The tree and its index take about 3.5 times a
// usual document, and up to 12 times one of small values, which matters more
// than speed at this size. (The one pass takes about as long as the tree walk
// on large documents, and longer on small ones.)
constexpr std::size_t largeDocument = std::size_t{16} << 20;
// The smallest parser worth allocating.
constexpr std::size_t minCapacity = 4096;

// The error for a document that the parser refused with code, or that the
// reader refused before parsing it (for a byte order mark, as the parser
// would refuse any other byte where no value can begin). A fault in the text
// gets the place where the text breaks, found by a scan made only now.
errors::Error parseError(simdjson::error_code code, std::string_view document) {
    errors::Kind kind = errors::Kind::Syntax;
    std::string message;
    switch (code) {
        case simdjson::CAPACITY:
        case simdjson::MEMALLOC: return errors::Error(errors::Kind::TooLarge, simdjson::error_message(code));
        case simdjson::EMPTY: message = "empty document"; break;
        case simdjson::DEPTH_ERROR:
            kind = errors::Kind::Depth;
            message = "document nests deeper than 1024 levels";
            break;
        default: message = simdjson::error_message(code); break;
    }
    // A document of blanks alone breaks nowhere: it is missing as a whole.
    if (code == simdjson::EMPTY) return errors::Error(kind, std::move(message));
    errors::Place place;
    if (const auto found = detail::FindSyntaxBreak(document, code)) {
        place.Position = detail::PositionAt(document, found->offset);
        place.Expected = found->expected;
    }
    return errors::Error(kind, std::move(message), std::move(place));
}

errors::Error byteOrderMark(std::string_view document) {
    errors::Error error = parseError(simdjson::TAPE_ERROR, document);
    return errors::Error(errors::Kind::Syntax, "document begins with a byte order mark", error.Place());
}

// Grows a parser's capacity to size, by half again at least, so that slowly
// growing documents do not reallocate every time.
std::size_t grownCapacity(std::size_t capacity, std::size_t size, std::size_t maxCapacity) {
    return std::min(std::max({size, minCapacity, capacity + capacity / 2}), maxCapacity);
}

}  // namespace

struct Reader::State {
    explicit State(std::size_t onePassFromSize) : onePassFrom(onePassFromSize) {}

    std::size_t onePassFrom;             // documents this long try the one pass first
    simdjson::ondemand::parser onePass;  // for the one pass
    simdjson::dom::parser parser;        // for the tree walk
    std::unique_ptr<char[]> buffer;      // a copied document and its padding
    std::size_t bufferSize = 0;
    detail::TreeReader walk;

    std::expected<void, errors::Error> decode(std::string_view document, entity::IncomingQueryJSON& query,
                                              const ReadOptions& options);
    std::expected<std::string_view, errors::Error> copyIn(std::string_view document);
    bool readInOnePass(std::string_view document, std::size_t budget, entity::IncomingQueryJSON& query);
    std::expected<std::string_view, errors::Error> parse(std::string_view document);
    std::expected<void, errors::Error> reserveParser(std::size_t size);
    void trim();
};

// The heap the record of a document of size bytes may take.
std::size_t budgetFor(const RecordBudget& budget, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(budget.PerDocumentByte, size, &bytes) ||
        __builtin_add_overflow(bytes, budget.Fixed, &bytes))
        return SIZE_MAX;
    return bytes;
}

std::expected<std::string_view, errors::Error> Reader::State::copyIn(std::string_view document) {
    const std::size_t needed = document.size() + Padding;
    if (needed < document.size()) return std::unexpected(parseError(simdjson::CAPACITY, {}));
    if (bufferSize < needed) {
        buffer.reset();
        bufferSize = 0;
        buffer.reset(new (std::nothrow) char[needed]);
        if (!buffer) return std::unexpected(parseError(simdjson::MEMALLOC, {}));
        bufferSize = needed;
    }
    std::memmove(buffer.get(), document.data(), document.size());
    std::memset(buffer.get() + document.size(), 0, Padding);
    return std::string_view(buffer.get(), document.size());
}

std::expected<void, errors::Error> Reader::State::reserveParser(std::size_t size) {
    if (parser.capacity() >= size && parser.doc.capacity() >= size && parser.max_depth() == detail::maxDepth) return {};
    if (size > parser.max_capacity()) return std::unexpected(parseError(simdjson::CAPACITY, {}));
    const std::size_t capacity = grownCapacity(parser.capacity(), size, parser.max_capacity());
    if (auto code = parser.allocate(capacity, detail::maxDepth); code != simdjson::SUCCESS)
        return std::unexpected(parseError(code, {}));
    if (auto code = parser.doc.allocate(capacity); code != simdjson::SUCCESS)
        return std::unexpected(parseError(code, {}));
    return {};
}

bool Reader::State::readInOnePass(std::string_view document, std::size_t budget, entity::IncomingQueryJSON& query) {
    if (onePass.capacity() < document.size()) {
        if (document.size() > onePass.max_capacity()) return false;
        const std::size_t capacity = grownCapacity(onePass.capacity(), document.size(), onePass.max_capacity());
        if (onePass.allocate(capacity, detail::maxDepth) != simdjson::SUCCESS) return false;
    }
    simdjson::ondemand::document parsed;
    if (onePass.iterate(document.data(), document.size(), document.size() + Padding).get(parsed) !=
        simdjson::SUCCESS)
        return false;
    entity::IncomingQueryJSON decoded;
    Given<entity::IncomingQueryJSON> given;
    if (!detail::ReadInOnePass(parsed, budget, decoded, given)) return false;
    detail::MoveGiven(decoded, given, query);
    return true;
}

// Parses document into the parser's tree. A number that the grammar allows
// but the parser refuses (beyond 64 bits, or beyond a double) refuses the
// whole document; it is rewritten as one the parser takes and the tree
// walk refuses just as it would, and the copy so rewritten parsed again.
// Returns the document as it was parsed.
std::expected<std::string_view, errors::Error> Reader::State::parse(std::string_view document) {
    if (auto reserved = reserveParser(document.size()); !reserved) return std::unexpected(reserved.error());
    const auto parseTree = [&](std::string_view text) {
        simdjson::dom::element root;
        return parser.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false).get(root);
    };
    simdjson::error_code code = parseTree(document);
    if (code == simdjson::NUMBER_ERROR) {
        auto copy = document.data() == buffer.get() ? document : copyIn(document);
        if (!copy) return std::unexpected(copy.error());
        document = *copy;
        if (detail::ReplaceRefusedNumbers(buffer.get(), document.size())) code = parseTree(document);
    }
    if (code != simdjson::SUCCESS) return std::unexpected(parseError(code, document));
    return document;
}

std::expected<void, errors::Error> Reader::State::decode(std::string_view document, entity::IncomingQueryJSON& query,
                                                         const ReadOptions& options) {
    // The last read's paths lend their strings to this read's.
    if (options.UnknownKeys) walk.Recycle(*options.UnknownKeys);
    if (options.UnknownKeysLeftOut) *options.UnknownKeysLeftOut = 0;
    if (document.empty()) return std::unexpected(parseError(simdjson::EMPTY, document));
    if (document.starts_with("\xEF\xBB\xBF")) return std::unexpected(byteOrderMark(document));
    const std::size_t budget = budgetFor(options.Budget, document.size());
    if (document.size() >= onePassFrom && readInOnePass(document, budget, query)) return {};
    // The one pass's index is of no use to the tree walk.
    if (document.size() >= largeDocument) onePass = simdjson::ondemand::parser{};
    if (auto parsed = parse(document); !parsed) return std::unexpected(parsed.error());
    // Nor is the parser's index, once the tree is built: the tree of a large
    // document is taken from the parser, which is let go with its index.
    simdjson::dom::document taken;
    const simdjson::dom::document* tree = &parser.doc;
    if (document.size() >= largeDocument) {
        taken = std::move(parser.doc);
        parser = simdjson::dom::parser{};
        tree = &taken;
    }

    Given<entity::IncomingQueryJSON> given;
    const auto fail = [&] {
        if (options.UnknownKeys) options.UnknownKeys->clear();
        return std::unexpected(walk.Fault());
    };
    const auto succeed = [&]() -> std::expected<void, errors::Error> {
        if (options.UnknownKeys && options.UnknownKeysLeftOut) *options.UnknownKeysLeftOut = walk.UnknownKeysLeftOut();
        return {};
    };
    if (detail::IsEmpty(query)) {
        // Nothing in the record to keep: it is filled in place, and made new
        // again should the read fail, sparing a second record and the moves.
        bool decoded = false;
        try {
            decoded = walk.Read(*tree, budget, query, given, options.UnknownKeys, options.MaxUnknownKeys);
        } catch (...) {
            query = entity::IncomingQueryJSON{};
            throw;
        }
        if (decoded) return succeed();
        query = entity::IncomingQueryJSON{};
        return fail();
    }
    entity::IncomingQueryJSON decoded;
    if (!walk.Read(*tree, budget, decoded, given, options.UnknownKeys, options.MaxUnknownKeys)) return fail();
    detail::MoveGiven(decoded, given, query);
    return succeed();
}

void Reader::State::trim() {
    if (onePass.capacity() > keptCapacity) onePass = simdjson::ondemand::parser{};
    if (parser.capacity() > keptCapacity) parser = simdjson::dom::parser{};
    if (bufferSize > keptCapacity + Padding) {
        buffer.reset();
        bufferSize = 0;
    }
}

Reader::Reader() : Reader(largeDocument) {}
Reader::Reader(std::size_t onePassFrom) : state_(std::make_unique<State>(onePassFrom)) {}
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

std::expected<void, errors::Error> Reader::Read(std::string_view document, entity::IncomingQueryJSON& query) {
    return Read(document, query, ReadOptions{});
}

std::expected<void, errors::Error> Reader::Read(std::string_view document, entity::IncomingQueryJSON& query,
                                                const ReadOptions& options) {
    if (!state_) state_ = std::make_unique<State>(largeDocument);
    if (document.empty()) return std::unexpected(parseError(simdjson::EMPTY, document));
    auto copy = state_->copyIn(document);
    if (!copy) return std::unexpected(copy.error());
    auto result = state_->decode(*copy, query, options);
    state_->trim();
    return result;
}

std::expected<void, errors::Error> Reader::ReadPadded(std::string_view document, entity::IncomingQueryJSON& query) {
    return ReadPadded(document, query, ReadOptions{});
}

std::expected<void, errors::Error> Reader::ReadPadded(std::string_view document, entity::IncomingQueryJSON& query,
                                                      const ReadOptions& options) {
    if (!state_) state_ = std::make_unique<State>(largeDocument);
    auto result = state_->decode(document, query, options);
    state_->trim();
    return result;
}

namespace {

// The reader of Unmarshal on this thread.
Reader& threadReader() {
    thread_local Reader reader;
    return reader;
}

}  // namespace

std::expected<void, errors::Error> Unmarshal(std::string_view document, entity::IncomingQueryJSON& query) {
    return threadReader().Read(document, query);
}

std::expected<void, errors::Error> Unmarshal(std::string_view document, entity::IncomingQueryJSON& query,
                                             const ReadOptions& options) {
    return threadReader().Read(document, query, options);
}

}  // namespace query2aql::json
