// The JSON reader: parses a document with simdjson's DOM parser and walks the
// tree into a query record.
//
// The walk follows the record's known structure only, which is at most five
// levels deep; a value under a key that names no field is skipped whole
// without being looked into, so the parser's depth limit is the only bound
// that deep documents meet. The walk decodes into a temporary record and
// reports a fault as a small value; the message, with the path to the fault,
// is built only after the walk has failed, so a successful read allocates
// nothing but the record's own strings and lists.
#include "json/unmarshal.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "json/keyMatch.h"

namespace json {
namespace {

using detail::Field;
using simdjson::dom::element;
using simdjson::dom::element_type;

static_assert(Reader::Padding == simdjson::SIMDJSON_PADDING, "Reader::Padding must match the parser's padding");

// Objects and arrays may nest this deep, the top-level object counting as one.
constexpr std::size_t kMaxDepth = 1024;
// A reader keeps its parser and buffer for the next document unless they grew
// past this size; a single huge document should not pin its memory for the
// life of the thread.
constexpr std::size_t kKeptCapacity = std::size_t{64} << 20;
// The smallest parser worth allocating.
constexpr std::size_t kMinCapacity = 4096;

// The fields of each record type, in the order of their declaration.
constexpr detail::FieldTable<6> queryFields{std::array<Field, 6>{{
    {"DatabaseName", "databaseName"},
    {"Return", "return"},
    {"Entities", "entities"},
    {"Relations", "relations"},
    {"Limit", "limit"},
    {"Modifiers", "modifiers"},
}}};
enum QueryField { kDatabaseName, kReturn, kEntities, kRelations, kLimit, kModifiers };

constexpr detail::FieldTable<2> returnFields{std::array<Field, 2>{{{"Entities", "entities"}, {"Relations", "relations"}}}};
enum ReturnField { kReturnEntities, kReturnRelations };

constexpr detail::FieldTable<2> entityFields{std::array<Field, 2>{{{"Type", "type"}, {"Constraints", "constraints"}}}};

constexpr detail::FieldTable<5> relationFields{std::array<Field, 5>{{
    {"Type", "type"},
    {"EntityFrom", "entityFrom"},
    {"EntityTo", "entityTo"},
    {"Depth", "depth"},
    {"Constraints", "constraints"},
}}};

constexpr detail::FieldTable<2> depthFields{std::array<Field, 2>{{{"Min", "min"}, {"Max", "max"}}}};

constexpr detail::FieldTable<4> constraintFields{std::array<Field, 4>{{
    {"Attribute", "attribute"},
    {"Value", "value"},
    {"DataType", "dataType"},
    {"MatchType", "matchType"},
}}};

constexpr detail::FieldTable<4> modifierFields{std::array<Field, 4>{{
    {"Type", "type"},
    {"SelectedType", "selectedType"},
    {"SelectedTypeID", "selectedTypeId"},
    {"AttributeIndex", "attributeIndex"},
}}};

constexpr unsigned bit(int field) { return 1u << field; }

// The JSON kinds a field can want.
enum class Want : std::uint8_t { Object, Array, String, Integer };

enum class Problem : std::uint8_t {
    WrongKind,   // a value of another JSON kind, null included
    NotWhole,    // a number with a fraction or an exponent where an integer belongs
    OutOfRange,  // an integer above the 64-bit signed range
    Repeated,    // a key given twice in one object
};

// One step on the path from the top-level object to a faulty value.
struct Step {
    enum class Kind : std::uint8_t { Field, Key, Index };
    Kind kind;
    std::string_view name;  // a field's path name, or a key as the document gives it
    std::size_t index = 0;
};

// What went wrong, and where; the path is gathered innermost first as the
// walk returns.
struct Fault {
    Problem problem = Problem::WrongKind;
    Want want = Want::Object;
    element_type got = element_type::NULL_VALUE;
    std::vector<Step> path;
};

// Which fields of the top-level record, and of its Return, the document gave.
struct Presence {
    unsigned query = 0;
    unsigned ret = 0;
};

std::string_view wantName(Want want) {
    switch (want) {
        case Want::Object: return "object";
        case Want::Array: return "array";
        case Want::String: return "string";
        case Want::Integer: return "integer";
    }
    return "value";
}

std::string_view kindName(element_type type) {
    switch (type) {
        case element_type::ARRAY: return "array";
        case element_type::OBJECT: return "object";
        case element_type::INT64:
        case element_type::UINT64: return "integer";
        case element_type::DOUBLE: return "number";
        case element_type::STRING: return "string";
        case element_type::BOOL: return "boolean";
        case element_type::NULL_VALUE: return "null";
    }
    return "value";
}

// A key is written bare in a path when it is a plain word; any other key is
// written as ["..."] with JSON escapes, so the message stays on one line.
bool isPlainKey(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

// Keys longer than this are cut short in messages.
constexpr std::size_t kMaxKeyInMessage = 64;

void appendQuotedKey(std::string& out, std::string_view key) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t end = key.size();
    bool cut = false;
    if (end > kMaxKeyInMessage) {
        end = kMaxKeyInMessage;
        // Back up to the first byte of a UTF-8 sequence, so that no character is split.
        while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
        cut = true;
    }
    out += "[\"";
    for (const char ch : key.substr(0, end)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    if (cut) out += "...";
    out += "\"]";
}

// Walks a parsed document into a record. One decoder serves one read at a
// time; its scratch list of unknown keys keeps its capacity between reads.
class Decoder {
public:
    // Decodes root into out, noting which top-level fields were given.
    // On failure returns false; Message() then describes the fault.
    bool Query(element root, entity::IncomingQueryJSON& out, Presence& present);

    // The one-line message of the last fault. Valid until the parser's next
    // parse, since unknown keys in the path point into its strings.
    [[nodiscard]] std::string Message() const;

    // Forgets the last read, keeping the scratch capacity.
    void Reset() {
        unknownKeys_.clear();
        fault_.path.clear();
    }

private:
    template <std::size_t N, typename OnField>
    bool object(element value, const detail::FieldTable<N>& fields, unsigned& seen, OnField&& onField);
    template <typename T>
    bool list(element value, std::vector<T>& out, bool (Decoder::*readOne)(element, T&));
    bool distinctUnknownKeys(std::size_t first);

    bool text(element value, std::string& out);
    bool integer(element value, std::int64_t& out);
    bool returned(element value, entity::QueryReturnStruct& out, unsigned& seen);
    bool entityObject(element value, entity::QueryEntityStruct& out);
    bool relation(element value, entity::QueryRelationStruct& out);
    bool depth(element value, entity::QuerySearchDepthStruct& out);
    bool constraint(element value, entity::QueryConstraintStruct& out);
    bool modifier(element value, entity::QueryModifierStruct& out);

    bool fail(Problem problem) {
        fault_.problem = problem;
        return false;
    }
    bool wrongKind(element value, Want want) {
        fault_.want = want;
        fault_.got = value.type();
        return fail(Problem::WrongKind);
    }

    // The keys naming no field in the objects now being walked, each object's
    // keys after its parent's.
    std::vector<std::string_view> unknownKeys_;
    Fault fault_;
};

// Walks an object's fields, handing each known one to onField(index, value).
// A field given twice, or an unknown key given twice, is a fault; both are
// compared under ASCII case folding, like every key.
template <std::size_t N, typename OnField>
bool Decoder::object(element value, const detail::FieldTable<N>& fields, unsigned& seen, OnField&& onField) {
    static_assert(N <= 32, "one bit per field");
    simdjson::dom::object members;
    if (value.get_object().get(members) != simdjson::SUCCESS) return wrongKind(value, Want::Object);
    const std::size_t firstUnknown = unknownKeys_.size();
    bool ok = true;
    for (const auto member : members) {
        const int field = fields.Match(member.key);
        if (field < 0) {
            unknownKeys_.push_back(member.key);
            continue;
        }
        if (seen & bit(field)) {
            ok = fail(Problem::Repeated);
        } else {
            seen |= bit(field);
            ok = onField(field, member.value);
        }
        if (!ok) {
            fault_.path.push_back({Step::Kind::Field, fields[field].path});
            break;
        }
    }
    if (ok) ok = distinctUnknownKeys(firstUnknown);
    unknownKeys_.resize(firstUnknown);
    return ok;
}

// Checks that the unknown keys from first on are distinct under ASCII case
// folding. On a repeat, the path names the first key in document order that
// repeats an earlier one.
bool Decoder::distinctUnknownKeys(std::size_t first) {
    const auto begin = unknownKeys_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = unknownKeys_.end();
    if (end - begin < 2) return true;
    const std::string_view* repeat = nullptr;
    if (end - begin <= 8) {
        // Few keys, as in every real document: compare each with those before it.
        for (auto later = begin + 1; later != end && !repeat; ++later) {
            for (auto earlier = begin; earlier != later; ++earlier) {
                if (detail::EqualFoldASCII(*earlier, *later)) {
                    repeat = &*later;
                    break;
                }
            }
        }
    } else {
        // Many keys: sort, so that equal keys are neighbours. The keys lie in
        // the parser's string buffer in document order, so among equal keys
        // the address tells which came first.
        std::sort(begin, end, [](std::string_view a, std::string_view b) {
            const int order = detail::CompareFoldASCII(a, b);
            return order != 0 ? order < 0 : std::less<const char*>{}(a.data(), b.data());
        });
        for (auto it = begin + 1; it != end; ++it) {
            if (detail::EqualFoldASCII(it[-1], *it) &&
                (!repeat || std::less<const char*>{}(it->data(), repeat->data()))) {
                repeat = &*it;
            }
        }
    }
    if (!repeat) return true;
    fault_.path.push_back({Step::Kind::Key, *repeat});
    return fail(Problem::Repeated);
}

template <typename T>
bool Decoder::list(element value, std::vector<T>& out, bool (Decoder::*readOne)(element, T&)) {
    simdjson::dom::array items;
    if (value.get_array().get(items) != simdjson::SUCCESS) return wrongKind(value, Want::Array);
    // The parser stores each array's length (saturated for huge ones), so this costs no scan.
    out.reserve(items.size());
    std::size_t index = 0;
    for (const element item : items) {
        if (!(this->*readOne)(item, out.emplace_back())) {
            fault_.path.push_back({Step::Kind::Index, {}, index});
            return false;
        }
        ++index;
    }
    return true;
}

bool Decoder::text(element value, std::string& out) {
    std::string_view decoded;
    if (value.get_string().get(decoded) != simdjson::SUCCESS) return wrongKind(value, Want::String);
    // The field is still empty: building a new string costs less than assigning into it.
    out = std::string(decoded);
    return true;
}

bool Decoder::integer(element value, std::int64_t& out) {
    switch (value.type()) {
        case element_type::INT64:
            return value.get_int64().get(out) == simdjson::SUCCESS || wrongKind(value, Want::Integer);
        case element_type::UINT64:
            // The parser keeps integers from 2^63 to 2^64-1 unsigned; larger
            // ones, and those below -2^63, it refuses with the document.
            return fail(Problem::OutOfRange);
        case element_type::DOUBLE:
            return fail(Problem::NotWhole);
        default:
            return wrongKind(value, Want::Integer);
    }
}

bool Decoder::Query(element root, entity::IncomingQueryJSON& out, Presence& present) {
    return object(root, queryFields, present.query, [&](int field, element value) {
        switch (field) {
            case kDatabaseName: return text(value, out.DatabaseName);
            case kReturn: return returned(value, out.Return, present.ret);
            case kEntities: return list(value, out.Entities, &Decoder::entityObject);
            case kRelations: return list(value, out.Relations, &Decoder::relation);
            case kLimit: return integer(value, out.Limit);
            case kModifiers: return list(value, out.Modifiers, &Decoder::modifier);
        }
        return true;
    });
}

bool Decoder::returned(element value, entity::QueryReturnStruct& out, unsigned& seen) {
    return object(value, returnFields, seen, [&](int field, element item) {
        return list(item, field == kReturnEntities ? out.Entities : out.Relations, &Decoder::integer);
    });
}

bool Decoder::entityObject(element value, entity::QueryEntityStruct& out) {
    unsigned seen = 0;
    return object(value, entityFields, seen, [&](int field, element item) {
        return field == 0 ? text(item, out.Type) : list(item, out.Constraints, &Decoder::constraint);
    });
}

bool Decoder::relation(element value, entity::QueryRelationStruct& out) {
    unsigned seen = 0;
    return object(value, relationFields, seen, [&](int field, element item) {
        switch (field) {
            case 0: return text(item, out.Type);
            case 1: return integer(item, out.EntityFrom);
            case 2: return integer(item, out.EntityTo);
            case 3: return depth(item, out.Depth);
            case 4: return list(item, out.Constraints, &Decoder::constraint);
        }
        return true;
    });
}

bool Decoder::depth(element value, entity::QuerySearchDepthStruct& out) {
    unsigned seen = 0;
    return object(value, depthFields, seen,
                  [&](int field, element item) { return integer(item, field == 0 ? out.Min : out.Max); });
}

bool Decoder::constraint(element value, entity::QueryConstraintStruct& out) {
    unsigned seen = 0;
    return object(value, constraintFields, seen, [&](int field, element item) {
        switch (field) {
            case 0: return text(item, out.Attribute);
            case 1: return text(item, out.Value);
            case 2: return text(item, out.DataType);
            case 3: return text(item, out.MatchType);
        }
        return true;
    });
}

bool Decoder::modifier(element value, entity::QueryModifierStruct& out) {
    unsigned seen = 0;
    return object(value, modifierFields, seen, [&](int field, element item) {
        switch (field) {
            case 0: return text(item, out.Type);
            case 1: return text(item, out.SelectedType);
            case 2: return integer(item, out.SelectedTypeID);
            case 3: return integer(item, out.AttributeIndex);
        }
        return true;
    });
}

std::string Decoder::Message() const {
    std::string message;
    for (auto step = fault_.path.rbegin(); step != fault_.path.rend(); ++step) {
        switch (step->kind) {
            case Step::Kind::Index:
                message += '[';
                message += std::to_string(step->index);
                message += ']';
                break;
            case Step::Kind::Key:
                if (!isPlainKey(step->name)) {
                    appendQuotedKey(message, step->name);
                    break;
                }
                [[fallthrough]];
            case Step::Kind::Field:
                if (!message.empty()) message += '.';
                message += step->name;
                break;
        }
    }
    if (message.empty()) message = "top level";
    message += ": ";
    switch (fault_.problem) {
        case Problem::WrongKind:
            message += "want ";
            message += wantName(fault_.want);
            message += ", got ";
            message += kindName(fault_.got);
            break;
        case Problem::NotWhole: message += "want integer, got number with fraction or exponent"; break;
        case Problem::OutOfRange: message += "integer outside the 64-bit signed range"; break;
        case Problem::Repeated: message += "key given twice"; break;
    }
    return message;
}

errors::Error parseError(simdjson::error_code code) {
    switch (code) {
        case simdjson::EMPTY: return errors::New("empty document");
        case simdjson::DEPTH_ERROR: return errors::New("document nests deeper than 1024 levels");
        default: return errors::New(simdjson::error_message(code));
    }
}

// Moves the decoded fields that the document gave into query, leaving the others as they were.
void moveGiven(entity::IncomingQueryJSON& decoded, const Presence& present, entity::IncomingQueryJSON& query) {
    if (present.query & bit(kDatabaseName)) query.DatabaseName = std::move(decoded.DatabaseName);
    if (present.ret & bit(kReturnEntities)) query.Return.Entities = std::move(decoded.Return.Entities);
    if (present.ret & bit(kReturnRelations)) query.Return.Relations = std::move(decoded.Return.Relations);
    if (present.query & bit(kEntities)) query.Entities = std::move(decoded.Entities);
    if (present.query & bit(kRelations)) query.Relations = std::move(decoded.Relations);
    if (present.query & bit(kLimit)) query.Limit = decoded.Limit;
    if (present.query & bit(kModifiers)) query.Modifiers = std::move(decoded.Modifiers);
}

}  // namespace

struct Reader::State {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> buffer;  // the copied document and its padding
    std::size_t bufferSize = 0;
    Decoder decoder;

    std::expected<void, errors::Error> decode(std::string_view document, entity::IncomingQueryJSON& query);
    std::expected<void, errors::Error> reserveParser(std::size_t size);
    void trim();
};

std::expected<void, errors::Error> Reader::State::reserveParser(std::size_t size) {
    if (parser.capacity() >= size && parser.doc.capacity() >= size && parser.max_depth() == kMaxDepth) return {};
    if (size > parser.max_capacity()) return std::unexpected(errors::New(simdjson::error_message(simdjson::CAPACITY)));
    // Grow by half again at least, so that slowly growing documents do not
    // reallocate every time.
    std::size_t capacity = std::max({size, kMinCapacity, parser.capacity() + parser.capacity() / 2});
    capacity = std::min(capacity, parser.max_capacity());
    if (auto code = parser.allocate(capacity, kMaxDepth); code != simdjson::SUCCESS)
        return std::unexpected(parseError(code));
    if (auto code = parser.doc.allocate(capacity); code != simdjson::SUCCESS)
        return std::unexpected(parseError(code));
    return {};
}

std::expected<void, errors::Error> Reader::State::decode(std::string_view document,
                                                         entity::IncomingQueryJSON& query) {
    if (document.empty()) return std::unexpected(errors::New("empty document"));
    if (document.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(errors::New("document begins with a byte order mark"));
    if (auto reserved = reserveParser(document.size()); !reserved) return reserved;

    element root;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(document.data());
    if (auto code = parser.parse(bytes, document.size(), false).get(root); code != simdjson::SUCCESS)
        return std::unexpected(parseError(code));

    entity::IncomingQueryJSON decoded;
    Presence present;
    decoder.Reset();
    if (!decoder.Query(root, decoded, present)) return std::unexpected(errors::New(decoder.Message()));
    moveGiven(decoded, present, query);
    return {};
}

void Reader::State::trim() {
    if (parser.capacity() > kKeptCapacity) parser = simdjson::dom::parser{};
    if (bufferSize > kKeptCapacity + Padding) {
        buffer.reset();
        bufferSize = 0;
    }
}

Reader::Reader() : state_(std::make_unique<State>()) {}
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

std::expected<void, errors::Error> Reader::Read(std::string_view document, entity::IncomingQueryJSON& query) {
    if (!state_) state_ = std::make_unique<State>();
    State& state = *state_;
    if (document.empty()) return std::unexpected(errors::New("empty document"));
    const std::size_t needed = document.size() + Padding;
    if (needed < document.size()) return std::unexpected(errors::New(simdjson::error_message(simdjson::CAPACITY)));
    if (state.bufferSize < needed) {
        state.buffer.reset();
        state.bufferSize = 0;
        state.buffer.reset(new (std::nothrow) char[needed]);
        if (!state.buffer) return std::unexpected(errors::New(simdjson::error_message(simdjson::MEMALLOC)));
        state.bufferSize = needed;
    }
    std::memcpy(state.buffer.get(), document.data(), document.size());
    std::memset(state.buffer.get() + document.size(), 0, Padding);
    auto result = state.decode({state.buffer.get(), document.size()}, query);
    state.trim();
    return result;
}

std::expected<void, errors::Error> Reader::ReadPadded(std::string_view document, entity::IncomingQueryJSON& query) {
    if (!state_) state_ = std::make_unique<State>();
    auto result = state_->decode(document, query);
    state_->trim();
    return result;
}

std::expected<void, errors::Error> Unmarshal(std::string_view document, entity::IncomingQueryJSON& query) {
    thread_local Reader reader;
    return reader.Read(document, query);
}

}  // namespace json
