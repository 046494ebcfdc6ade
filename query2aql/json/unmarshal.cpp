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
//
// A large document is first read in one pass with simdjson's On-Demand
// parser, which builds no tree, so that its peak memory is the document, the
// parser's index and the record; anything that pass does not handle sends the
// document to the tree walk, which alone decides the messages.
#include "query2aql/json/unmarshal.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "query2aql/json/detail/keyMatch.h"

namespace query2aql::json {
namespace {

using detail::Field;
using simdjson::dom::element_type;

static_assert(Reader::Padding == simdjson::SIMDJSON_PADDING, "Reader::Padding must match the parser's padding");

// Objects and arrays may nest this deep, the top-level object counting as one.
constexpr std::size_t kMaxDepth = 1024;
// A reader keeps its parser and buffer for the next document unless they grew
// past this size; a single huge document should not pin its memory for the
// life of the thread.
constexpr std::size_t kKeptCapacity = std::size_t{64} << 20;
// By default, documents of this size and more are first tried in one pass,
// without a tree: the tree and its index take about 3.5 times the document,
// which matters more than speed at this size. (The one pass takes about as
// long as the tree walk on large documents, and longer on small ones.)
constexpr std::size_t kOnePassFrom = std::size_t{16} << 20;
// The smallest parser worth allocating.
constexpr std::size_t kMinCapacity = 4096;
// The longest text that a string keeps in its inline room, without a heap
// block (the standard libraries in use keep 15 characters or more).
constexpr std::size_t kInlineText = 15;
static_assert(simdjson::SIMDJSON_PADDING >= kInlineText, "a short text is read at the inline room's width");

// The fields of each record type, in the order that documents usually give
// them: that of their declaration, but for a relation's depth, which
// documents give after its type.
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
    {"Depth", "depth"},
    {"EntityFrom", "entityFrom"},
    {"EntityTo", "entityTo"},
    {"Constraints", "constraints"},
}}};
enum RelationField { kRelationType, kDepth, kEntityFrom, kEntityTo, kRelationConstraints };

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

// A value of the parsed document, as its word in the parser's tape: the tree
// that simdjson's DOM parser builds is a flat array of 64-bit words, one per
// value (two for a number, the second holding it), the value's kind in the
// top byte. An object's or array's word holds, in its low 32 bits, the index
// of the word after its closing word, and above them its count of items
// (saturated at 2^24-1); a string's word holds the offset of its 32-bit
// length in the string buffer, its bytes following. The walk reads the words
// itself, with the tape and the string buffer in hand, rather than through
// elements that each carry the document and reload both from it.
struct Value {
    const std::uint64_t* word;

    [[nodiscard]] char kind() const { return static_cast<char>(*word >> 56); }
    [[nodiscard]] std::uint64_t payload() const { return *word & 0x00FF'FFFF'FFFF'FFFF; }
    [[nodiscard]] element_type type() const {
        return kind() == 'f' ? element_type::BOOL : static_cast<element_type>(kind());
    }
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
//
// Each reader of a value takes the value's word and returns the word after
// the value, so that the walk steps over a value it has read without looking
// at its kind again; on a fault it returns nullptr, and fault_ says what went
// wrong and where.
class Decoder {
public:
    // Decodes root into out, noting which top-level fields were given.
    // On failure returns false; Message() then describes the fault.
    bool Query(const simdjson::dom::document& document, entity::IncomingQueryJSON& out, Presence& present);

    // The one-line message of the last fault. Valid until the parser's next
    // parse, since unknown keys in the path point into its strings.
    [[nodiscard]] std::string Message() const;

    // Forgets the last read, keeping the scratch capacity.
    void Reset() {
        unknownKeys_.clear();
        fault_.path.clear();
    }

private:
    using Next = const std::uint64_t*;

    template <std::size_t N, typename OnField>
    Next object(Value value, const detail::FieldTable<N>& fields, unsigned& seen, OnField&& onField);
    template <auto readOne, typename T>
    Next list(Value value, std::vector<T>& out);
    bool distinctUnknownKeys(std::size_t first);

    // The closing word of an object or array.
    [[nodiscard]] const std::uint64_t* closing(Value value) const {
        return tape_ + static_cast<std::uint32_t>(*value.word) - 1;
    }
    // The word after a value of any kind and all that it holds.
    [[nodiscard]] Next after(Value value) const {
        switch (value.kind()) {
            case '{':
            case '[': return closing(value) + 1;
            case 'l':
            case 'u':
            case 'd': return value.word + 2;
            default: return value.word + 1;
        }
    }
    // A string value or key as the parser keeps it: its 32-bit length, then its bytes.
    [[nodiscard]] const std::uint8_t* stored(Value value) const { return strings_ + value.payload(); }
    // The bytes of a string value or key.
    [[nodiscard]] std::string_view stringOf(Value value) const {
        const std::uint8_t* at = stored(value);
        std::uint32_t length;
        std::memcpy(&length, at, sizeof length);
        return {reinterpret_cast<const char*>(at + sizeof length), length};
    }

    [[gnu::always_inline]] Next text(Value value, std::string& out);
    [[gnu::noinline]] Next longText(Value value, std::string& out);
    [[gnu::always_inline]] Next integer(Value value, std::int64_t& out);
    Next returned(Value value, entity::QueryReturnStruct& out, unsigned& seen);
    Next entityObject(Value value, entity::QueryEntityStruct& out);
    Next relation(Value value, entity::QueryRelationStruct& out);
    Next depth(Value value, entity::QuerySearchDepthStruct& out);
    Next constraint(Value value, entity::QueryConstraintStruct& out);
    Next modifier(Value value, entity::QueryModifierStruct& out);

    // Faults are noted out of the walk's way: they happen once a read, if at all.
    [[gnu::cold, gnu::noinline]] Next fail(Problem problem) {
        fault_.problem = problem;
        return nullptr;
    }
    [[gnu::cold, gnu::noinline]] Next wrongKind(Value value, Want want) {
        fault_.want = want;
        fault_.got = value.type();
        return fail(Problem::WrongKind);
    }
    [[gnu::cold, gnu::noinline]] Next failAt(Step step) {
        fault_.path.push_back(step);
        return nullptr;
    }

    // The keys naming no field in the objects now being walked, each object's
    // keys after its parent's.
    std::vector<std::string_view> unknownKeys_;
    Fault fault_;
    const std::uint64_t* tape_ = nullptr;
    const std::uint8_t* strings_ = nullptr;
};

// Walks an object's fields, handing each known one to onField(index, value),
// which returns the word after the value. The index is an int, or a
// std::integral_constant where the field is known at compile time, so that
// onField's choice of field is then made by the compiler. A field given
// twice, or an unknown key given twice, is a fault; both are compared under
// ASCII case folding, like every key. seen is empty on entry.
template <std::size_t N, typename OnField>
Decoder::Next Decoder::object(Value value, const detail::FieldTable<N>& fields, unsigned& seen, OnField&& onField) {
    static_assert(N <= 32, "one bit per field");
    if (value.kind() != '{') return wrongKind(value, Want::Object);
    // The parser's string buffer keeps SIMDJSON_PADDING bytes free after the
    // most its strings can fill, so a key may be loaded a whole field name's
    // length at a time, or with its length as two words.
    static_assert(simdjson::SIMDJSON_PADDING >= detail::kMaxFieldName);
    static_assert(simdjson::SIMDJSON_PADDING >= detail::FieldTable<N>::kStoredWords);
    // Each key's word is followed by its value's; the closing word ends them.
    const std::uint64_t* const end = closing(value);
    const std::uint64_t* word = value.word + 1;
    std::size_t likely = 0;  // the field after the previous key's
    // Documents mostly give their fields in the table's order and in the usual
    // spelling, some of them left out. Such keys are read first, in steps
    // made at compile time, one a field: a step compares the next key with
    // its field's usual spelling only, and hands that field on by a constant
    // index. A field found so comes after every field found before it, so it
    // cannot be a repeat. From the first key that no later step takes, the
    // loop below goes on, with the fields found so far as seen.
    int faulty = -1;  // the field whose value failed
    const auto inOrder = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        if (word == end || !fields.IsStoredUsual(stored({word}), I)) return true;
        seen |= bit(I);
        likely = I + 1;
        word = onField(std::integral_constant<int, static_cast<int>(I)>{}, Value{word + 1});
        if (word) return true;
        faulty = static_cast<int>(I);
        return false;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (inOrder(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<N>{});
    if (faulty >= 0) return failAt({Step::Kind::Field, fields[static_cast<std::size_t>(faulty)].path});
    if (word == end) return end + 1;

    std::size_t unknown = 0;  // how many of the scratch list's keys are this object's
    while (word != end) {
        const std::string_view key = stringOf({word});
        const int field =
            fields.IsStoredUsual(stored({word}), likely) ? static_cast<int>(likely) : fields.MatchPadded(key);
        if (field < 0) {
            unknownKeys_.push_back(key);
            ++unknown;
            word = after({word + 1});
            continue;
        }
        if (seen & bit(field)) {
            fail(Problem::Repeated);
            return failAt({Step::Kind::Field, fields[field].path});
        }
        seen |= bit(field);
        likely = static_cast<std::size_t>(field) + 1;
        word = onField(field, Value{word + 1});
        if (!word) return failAt({Step::Kind::Field, fields[field].path});
    }
    // Most objects have no unknown key, or one, which cannot repeat.
    if (unknown != 0) {
        const std::size_t first = unknownKeys_.size() - unknown;
        if (unknown >= 2 && !distinctUnknownKeys(first)) return nullptr;
        unknownKeys_.resize(first);
    }
    return end + 1;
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
    fail(Problem::Repeated);
    failAt({Step::Kind::Key, *repeat});
    return false;
}

// Reads an array into out, each item with readOne, a member function known
// at compile time so that it can be inlined into the loop.
template <auto readOne, typename T>
Decoder::Next Decoder::list(Value value, std::vector<T>& out) {
    if (value.kind() != '[') return wrongKind(value, Want::Array);
    // The parser stores each array's length, so this costs no scan; a huge
    // array's saturated count only makes the first growth later.
    out.reserve(static_cast<std::size_t>((value.payload() >> 32) & 0xFF'FFFF));
    const std::uint64_t* const end = closing(value);
    for (const std::uint64_t* word = value.word + 1; word != end;) {
        word = (this->*readOne)({word}, out.emplace_back());
        if (!word) return failAt({Step::Kind::Index, {}, out.size() - 1});
    }
    return end + 1;
}

inline Decoder::Next Decoder::text(Value value, std::string& out) {
    if (value.kind() != '"') return wrongKind(value, Want::String);
    const std::string_view bytes = stringOf(value);
    if (bytes.size() > kInlineText) return longText(value, out);
    // The field is still empty: it is made anew, without the checks and moves
    // of appending or assigning. A short text is made at the full width of the
    // string's inline room, which the padding of the parser's string buffer
    // lets it read, and then cut to its length: a copy of fixed size, with no
    // call, in place of one whose length is known only at run time.
    std::destroy_at(&out);
    std::construct_at(&out, bytes.data(), kInlineText);
    out.erase(bytes.size());
    return value.word + 1;
}

Decoder::Next Decoder::longText(Value value, std::string& out) {
    // A text too long for the inline room is made at its length. Should its
    // room not be had, the field is made empty again before the failure goes
    // on, so that the record it belongs to can still be destroyed.
    const std::string_view bytes = stringOf(value);
    std::destroy_at(&out);
    try {
        std::construct_at(&out, bytes.data(), bytes.size());
    } catch (...) {
        std::construct_at(&out);
        throw;
    }
    return value.word + 1;
}

inline Decoder::Next Decoder::integer(Value value, std::int64_t& out) {
    switch (value.kind()) {
        case 'l':
            std::memcpy(&out, value.word + 1, sizeof out);
            return value.word + 2;
        case 'u':
            // The parser keeps integers from 2^63 to 2^64-1 unsigned; larger
            // ones, and those below -2^63, it refuses with the document.
            return fail(Problem::OutOfRange);
        case 'd':
            return fail(Problem::NotWhole);
        default:
            return wrongKind(value, Want::Integer);
    }
}

bool Decoder::Query(const simdjson::dom::document& document, entity::IncomingQueryJSON& out, Presence& present) {
    tape_ = document.tape.get();
    strings_ = document.string_buf.get();
    // The tape's first word marks the root; the root value follows it.
    return object({tape_ + 1}, queryFields, present.query, [&](auto field, Value value) -> Next {
        switch (field) {
            case kDatabaseName: return text(value, out.DatabaseName);
            case kReturn: return returned(value, out.Return, present.ret);
            case kEntities: return list<&Decoder::entityObject>(value, out.Entities);
            case kRelations: return list<&Decoder::relation>(value, out.Relations);
            case kLimit: return integer(value, out.Limit);
            case kModifiers: return list<&Decoder::modifier>(value, out.Modifiers);
        }
        return nullptr;
    }) != nullptr;
}

Decoder::Next Decoder::returned(Value value, entity::QueryReturnStruct& out, unsigned& seen) {
    return object(value, returnFields, seen, [&](auto field, Value item) {
        return list<&Decoder::integer>(item, field == kReturnEntities ? out.Entities : out.Relations);
    });
}

Decoder::Next Decoder::entityObject(Value value, entity::QueryEntityStruct& out) {
    unsigned seen = 0;
    return object(value, entityFields, seen, [&](auto field, Value item) {
        return field == 0 ? text(item, out.Type) : list<&Decoder::constraint>(item, out.Constraints);
    });
}

Decoder::Next Decoder::relation(Value value, entity::QueryRelationStruct& out) {
    unsigned seen = 0;
    return object(value, relationFields, seen, [&](auto field, Value item) -> Next {
        switch (field) {
            case kRelationType: return text(item, out.Type);
            case kDepth: return depth(item, out.Depth);
            case kEntityFrom: return integer(item, out.EntityFrom);
            case kEntityTo: return integer(item, out.EntityTo);
            case kRelationConstraints: return list<&Decoder::constraint>(item, out.Constraints);
        }
        return nullptr;
    });
}

Decoder::Next Decoder::depth(Value value, entity::QuerySearchDepthStruct& out) {
    unsigned seen = 0;
    return object(value, depthFields, seen,
                  [&](auto field, Value item) { return integer(item, field == 0 ? out.Min : out.Max); });
}

Decoder::Next Decoder::constraint(Value value, entity::QueryConstraintStruct& out) {
    unsigned seen = 0;
    return object(value, constraintFields, seen, [&](auto field, Value item) -> Next {
        switch (field) {
            case 0: return text(item, out.Attribute);
            case 1: return text(item, out.Value);
            case 2: return text(item, out.DataType);
            case 3: return text(item, out.MatchType);
        }
        return nullptr;
    });
}

Decoder::Next Decoder::modifier(Value value, entity::QueryModifierStruct& out) {
    unsigned seen = 0;
    return object(value, modifierFields, seen, [&](auto field, Value item) -> Next {
        switch (field) {
            case 0: return text(item, out.Type);
            case 1: return text(item, out.SelectedType);
            case 2: return integer(item, out.SelectedTypeID);
            case 3: return integer(item, out.AttributeIndex);
        }
        return nullptr;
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

// Whether the record is as a new one, down to holding no heap block of its
// own, so that zeroing it puts back exactly what it was.
bool isZeroed(const entity::IncomingQueryJSON& query) {
    return query.DatabaseName.capacity() == std::string().capacity() && query.Return.Entities.capacity() == 0 &&
           query.Return.Relations.capacity() == 0 && query.Entities.capacity() == 0 &&
           query.Relations.capacity() == 0 && query.Limit == 0 && query.Modifiers.capacity() == 0;
}

// The one pass: fills the record while the parser reads the document, with
// no tree. It handles the documents that almost all callers send, those whose
// every key is a field name written without escapes, given once, with a value
// of the field's kind; at the first thing it does not handle (an unknown key,
// an escaped key, a repeat, a value of another kind, a fault in the JSON) it
// gives up, and the document is read again by the tree walk above, which
// refuses it with the message or decodes what the pass left to it. Every
// value the pass accepts it has read through the parser's typed accessors,
// which check that value's JSON; with no unknown key there is no skipped
// value left unchecked, and the pass ends only at the document's end.
class OnePass {
public:
    bool Query(simdjson::ondemand::document& document, entity::IncomingQueryJSON& out, Presence& present);

private:
    using value = simdjson::ondemand::value;

    template <std::size_t N, typename OnField>
    static bool object(value item, const detail::FieldTable<N>& fields, unsigned& seen, OnField&& onField);
    template <std::size_t N, typename OnField>
    static bool fieldsOf(simdjson::ondemand::object& members, const detail::FieldTable<N>& fields, unsigned& seen,
                         OnField&& onField);
    template <typename T>
    static bool list(value item, std::vector<T>& out, bool (*readOne)(value, T&));

    static bool text(value item, std::string& out);
    static bool integer(value item, std::int64_t& out) { return item.get_int64().get(out) == simdjson::SUCCESS; }
    static bool returned(value item, entity::QueryReturnStruct& out, unsigned& seen);
    static bool entityObject(value item, entity::QueryEntityStruct& out);
    static bool relation(value item, entity::QueryRelationStruct& out);
    static bool depth(value item, entity::QuerySearchDepthStruct& out);
    static bool constraint(value item, entity::QueryConstraintStruct& out);
    static bool modifier(value item, entity::QueryModifierStruct& out);
};

// The key of a field as the document writes it, when that is also its value:
// the bytes up to the closing quote, if no escape comes first. The parser has
// checked that every string is closed, so the scan ends; it stops early once
// the key is too long for any field name.
bool plainKey(simdjson::ondemand::field& field, std::string_view& key) {
    const char* const start = field.key().raw();
    for (std::size_t i = 0; i <= detail::kMaxFieldName; ++i) {
        if (start[i] == '"') {
            key = std::string_view(start, i);
            return true;
        }
        if (start[i] == '\\') return false;
    }
    return false;
}

template <std::size_t N, typename OnField>
bool OnePass::fieldsOf(simdjson::ondemand::object& members, const detail::FieldTable<N>& fields, unsigned& seen,
                       OnField&& onField) {
    for (auto member : members) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (std::move(member).get(field) != simdjson::SUCCESS || !plainKey(field, key)) return false;
        const int index = fields.Match(key);
        if (index < 0 || (seen & bit(index))) return false;
        seen |= bit(index);
        if (!onField(index, field.value())) return false;
    }
    return true;
}

template <std::size_t N, typename OnField>
bool OnePass::object(value item, const detail::FieldTable<N>& fields, unsigned& seen, OnField&& onField) {
    simdjson::ondemand::object members;
    return item.get_object().get(members) == simdjson::SUCCESS && fieldsOf(members, fields, seen, onField);
}

template <typename T>
bool OnePass::list(value item, std::vector<T>& out, bool (*readOne)(value, T&)) {
    simdjson::ondemand::array items;
    std::size_t count = 0;
    // Counting first lets the list be made at its size once.
    if (item.get_array().get(items) != simdjson::SUCCESS || items.count_elements().get(count) != simdjson::SUCCESS)
        return false;
    out.reserve(count);
    for (auto element : items) {
        value one;
        if (std::move(element).get(one) != simdjson::SUCCESS || !readOne(one, out.emplace_back())) return false;
    }
    return true;
}

bool OnePass::text(value item, std::string& out) {
    // A string without escapes is its own bytes between the quotes; taking
    // them from the document spares the parser's copy into its string buffer.
    const std::string_view token = item.raw_json_token();
    if (token.empty() || token.front() != '"') return false;
    std::size_t end = 1;
    while (end < token.size() && token[end] != '"' && token[end] != '\\') ++end;
    std::string_view decoded;
    if (end < token.size() && token[end] == '"') {
        simdjson::ondemand::raw_json_string consumed;
        if (item.get_raw_json_string().get(consumed) != simdjson::SUCCESS) return false;
        decoded = token.substr(1, end - 1);
    } else if (item.get_string().get(decoded) != simdjson::SUCCESS) {
        return false;
    }
    out = std::string(decoded);
    return true;
}

bool OnePass::Query(simdjson::ondemand::document& document, entity::IncomingQueryJSON& out, Presence& present) {
    simdjson::ondemand::object members;
    if (document.get_object().get(members) != simdjson::SUCCESS) return false;
    const bool ok = fieldsOf(members, queryFields, present.query, [&](int field, value item) {
        switch (field) {
            case kDatabaseName: return text(item, out.DatabaseName);
            case kReturn: return returned(item, out.Return, present.ret);
            case kEntities: return list(item, out.Entities, &OnePass::entityObject);
            case kRelations: return list(item, out.Relations, &OnePass::relation);
            case kLimit: return integer(item, out.Limit);
            case kModifiers: return list(item, out.Modifiers, &OnePass::modifier);
        }
        return false;
    });
    // Anything after the top-level object's end makes the document malformed.
    return ok && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

bool OnePass::returned(value item, entity::QueryReturnStruct& out, unsigned& seen) {
    return object(item, returnFields, seen, [&](int field, value list) {
        return OnePass::list(list, field == kReturnEntities ? out.Entities : out.Relations, &OnePass::integer);
    });
}

bool OnePass::entityObject(value item, entity::QueryEntityStruct& out) {
    unsigned seen = 0;
    return object(item, entityFields, seen, [&](int field, value member) {
        return field == 0 ? text(member, out.Type) : list(member, out.Constraints, &OnePass::constraint);
    });
}

bool OnePass::relation(value item, entity::QueryRelationStruct& out) {
    unsigned seen = 0;
    return object(item, relationFields, seen, [&](int field, value member) {
        switch (field) {
            case kRelationType: return text(member, out.Type);
            case kDepth: return depth(member, out.Depth);
            case kEntityFrom: return integer(member, out.EntityFrom);
            case kEntityTo: return integer(member, out.EntityTo);
            case kRelationConstraints: return list(member, out.Constraints, &OnePass::constraint);
        }
        return false;
    });
}

bool OnePass::depth(value item, entity::QuerySearchDepthStruct& out) {
    unsigned seen = 0;
    return object(item, depthFields, seen,
                  [&](int field, value member) { return integer(member, field == 0 ? out.Min : out.Max); });
}

bool OnePass::constraint(value item, entity::QueryConstraintStruct& out) {
    unsigned seen = 0;
    return object(item, constraintFields, seen, [&](int field, value member) {
        switch (field) {
            case 0: return text(member, out.Attribute);
            case 1: return text(member, out.Value);
            case 2: return text(member, out.DataType);
            case 3: return text(member, out.MatchType);
        }
        return false;
    });
}

bool OnePass::modifier(value item, entity::QueryModifierStruct& out) {
    unsigned seen = 0;
    return object(item, modifierFields, seen, [&](int field, value member) {
        switch (field) {
            case 0: return text(member, out.Type);
            case 1: return text(member, out.SelectedType);
            case 2: return integer(member, out.SelectedTypeID);
            case 3: return integer(member, out.AttributeIndex);
        }
        return false;
    });
}

// Grows a parser's capacity to size, by half again at least, so that slowly
// growing documents do not reallocate every time.
std::size_t grownCapacity(std::size_t capacity, std::size_t size, std::size_t maxCapacity) {
    return std::min(std::max({size, kMinCapacity, capacity + capacity / 2}), maxCapacity);
}

}  // namespace

struct Reader::State {
    explicit State(std::size_t onePassFrom) : onePassFrom(onePassFrom) {}

    std::size_t onePassFrom;             // documents this long try the one pass first
    simdjson::ondemand::parser onePass;  // for the one pass
    simdjson::dom::parser parser;        // for the tree walk
    std::unique_ptr<char[]> buffer;  // the copied document and its padding
    std::size_t bufferSize = 0;
    Decoder decoder;

    std::expected<void, errors::Error> decode(std::string_view document, entity::IncomingQueryJSON& query);
    bool readInOnePass(std::string_view document, entity::IncomingQueryJSON& query);
    std::expected<void, errors::Error> reserveParser(std::size_t size);
    void trim();
};

std::expected<void, errors::Error> Reader::State::reserveParser(std::size_t size) {
    if (parser.capacity() >= size && parser.doc.capacity() >= size && parser.max_depth() == kMaxDepth) return {};
    if (size > parser.max_capacity()) return std::unexpected(errors::New(simdjson::error_message(simdjson::CAPACITY)));
    const std::size_t capacity = grownCapacity(parser.capacity(), size, parser.max_capacity());
    if (auto code = parser.allocate(capacity, kMaxDepth); code != simdjson::SUCCESS)
        return std::unexpected(parseError(code));
    if (auto code = parser.doc.allocate(capacity); code != simdjson::SUCCESS)
        return std::unexpected(parseError(code));
    return {};
}

bool Reader::State::readInOnePass(std::string_view document, entity::IncomingQueryJSON& query) {
    if (onePass.capacity() < document.size()) {
        if (document.size() > onePass.max_capacity()) return false;
        const std::size_t capacity = grownCapacity(onePass.capacity(), document.size(), onePass.max_capacity());
        if (onePass.allocate(capacity, kMaxDepth) != simdjson::SUCCESS) return false;
    }
    simdjson::ondemand::document parsed;
    if (onePass.iterate(document.data(), document.size(), document.size() + Padding).get(parsed) !=
        simdjson::SUCCESS)
        return false;
    entity::IncomingQueryJSON decoded;
    Presence present;
    if (!OnePass{}.Query(parsed, decoded, present)) return false;
    moveGiven(decoded, present, query);
    return true;
}

std::expected<void, errors::Error> Reader::State::decode(std::string_view document,
                                                         entity::IncomingQueryJSON& query) {
    if (document.empty()) return std::unexpected(errors::New("empty document"));
    if (document.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(errors::New("document begins with a byte order mark"));
    if (document.size() >= onePassFrom && readInOnePass(document, query)) return {};
    // The one pass's index is of no use to the tree walk; a large one is let
    // go before the tree is built.
    if (onePass.capacity() > kKeptCapacity) onePass = simdjson::ondemand::parser{};
    if (auto reserved = reserveParser(document.size()); !reserved) return reserved;

    simdjson::dom::element root;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(document.data());
    if (auto code = parser.parse(bytes, document.size(), false).get(root); code != simdjson::SUCCESS)
        return std::unexpected(parseError(code));

    Presence present;
    decoder.Reset();
    if (isZeroed(query)) {
        // Nothing in the record to keep: it is filled in place, and zeroed
        // again should the read fail, sparing a second record and the moves.
        bool decoded = false;
        try {
            decoded = decoder.Query(parser.doc, query, present);
        } catch (...) {
            query = entity::IncomingQueryJSON{};
            throw;
        }
        if (decoded) return {};
        query = entity::IncomingQueryJSON{};
        return std::unexpected(errors::New(decoder.Message()));
    }
    entity::IncomingQueryJSON decoded;
    if (!decoder.Query(parser.doc, decoded, present)) return std::unexpected(errors::New(decoder.Message()));
    moveGiven(decoded, present, query);
    return {};
}

void Reader::State::trim() {
    if (onePass.capacity() > kKeptCapacity) onePass = simdjson::ondemand::parser{};
    if (parser.capacity() > kKeptCapacity) parser = simdjson::dom::parser{};
    if (bufferSize > kKeptCapacity + Padding) {
        buffer.reset();
        bufferSize = 0;
    }
}

Reader::Reader() : Reader(kOnePassFrom) {}
Reader::Reader(std::size_t onePassFrom) : state_(std::make_unique<State>(onePassFrom)) {}
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

std::expected<void, errors::Error> Reader::Read(std::string_view document, entity::IncomingQueryJSON& query) {
    if (!state_) state_ = std::make_unique<State>(kOnePassFrom);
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
    if (!state_) state_ = std::make_unique<State>(kOnePassFrom);
    auto result = state_->decode(document, query);
    state_->trim();
    return result;
}

std::expected<void, errors::Error> Reader::Read(std::string_view document, entity::IncomingQueryJSON& query,
                                                const ReadOptions& /*options*/) {
    return Read(document, query);  // the options take effect in the reader's next version
}

std::expected<void, errors::Error> Reader::ReadPadded(std::string_view document, entity::IncomingQueryJSON& query,
                                                      const ReadOptions& /*options*/) {
    return ReadPadded(document, query);
}

std::expected<void, errors::Error> Unmarshal(std::string_view document, entity::IncomingQueryJSON& query) {
    thread_local Reader reader;
    return reader.Read(document, query);
}

std::expected<void, errors::Error> Unmarshal(std::string_view document, entity::IncomingQueryJSON& query,
                                             const ReadOptions& options) {
    thread_local Reader reader;
    return reader.Read(document, query, options);
}

}  // namespace query2aql::json
