// The reader's walk over the parser's tree: the tree as a source of values
// for the record walk, with the faults it finds and their messages.
#include "query2aql/json/detail/treeRead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query2aql/json/detail/keyMatch.h"
#include "query2aql/json/detail/tape.h"

namespace query2aql::json::detail {
namespace {

using simdjson::dom::element_type;

// The longest text that a string keeps in its inline room, without a heap
// block (the standard libraries in use keep 15 characters or more).
constexpr std::size_t kInlineText = 15;
static_assert(simdjson::SIMDJSON_PADDING >= kInlineText, "a short text is read at the inline room's width");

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
    std::string_view name;  // a field's spelling, or a key as the document gives it
    std::size_t index = 0;
};

// What went wrong, and where; the path is gathered innermost first as the
// walk returns.
struct Failure {
    Problem problem = Problem::WrongKind;
    Want want = Want::Object;
    element_type got = element_type::NULL_VALUE;
    std::vector<Step> path;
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

// A key is written bare in a path when it is made of ASCII letters, digits
// and underscores; any other key is written as ["..."] with JSON escapes, so
// the message stays on one line.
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

// The path of steps, outermost first, as messages write it: "relations[1].depth".
std::string pathText(auto first, auto last) {
    std::string path;
    for (auto step = first; step != last; ++step) {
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
                [[fallthrough]];
            case Step::Kind::Field:
                if (!path.empty()) path += '.';
                path += step->name;
                break;
        }
    }
    return path;
}

}  // namespace

// The parser's tree as a source of values for the record walk (see
// recordWalk.h). Each read of a value takes the value's entry and returns the
// entry after the value, so that the walk steps over a value it has read
// without looking at its kind again; on a fault it returns nullptr, and
// failure_ says what went wrong and where.
class TreeReader::Source {
public:
    using Value = Tape::Entry;
    using Next = Tape::Entry;

    explicit Source(const simdjson::dom::document& document) : tape_(document) {}

    // Makes ready for a new document, keeping the scratch capacity.
    void Reset(const simdjson::dom::document& document) {
        tape_ = Tape(document);
        unknownKeys_.clear();
        failure_.path.clear();
    }

    [[nodiscard]] Value Root() const { return tape_.Root(); }
    [[nodiscard]] const Failure& LastFailure() const { return failure_; }

    template <std::size_t N, typename OnField>
    [[gnu::always_inline]] Next Object(Value value, const KeyTable<N>& keys, unsigned& seen, OnField&& onField);
    template <typename T, typename ReadOne>
    Next List(Value value, std::vector<T>& out, ReadOne&& readOne);
    [[gnu::always_inline]] Next Text(Value value, std::string& out);
    [[gnu::always_inline]] Next Integer(Value value, std::int64_t& out);

private:
    [[gnu::noinline]] Next longText(Value value, std::string& out);
    bool distinctUnknownKeys(std::size_t first);

    // Faults are noted out of the walk's way: they happen once a read, if at all.
    [[gnu::cold, gnu::noinline]] Next fail(Problem problem) {
        failure_.problem = problem;
        return nullptr;
    }
    [[gnu::cold, gnu::noinline]] Next wrongKind(Value value, Want want) {
        failure_.want = want;
        failure_.got = Tape::TypeOf(value);
        return fail(Problem::WrongKind);
    }
    [[gnu::cold, gnu::noinline]] Next failAt(Step step) {
        failure_.path.push_back(step);
        return nullptr;
    }

    Tape tape_;
    // The keys naming no field in the objects now being walked, each object's
    // keys after its parent's.
    std::vector<std::string_view> unknownKeys_;
    Failure failure_;
};

// A field given twice, or an unknown key given twice, is a fault; both are
// compared under ASCII case folding, like every key.
template <std::size_t N, typename OnField>
inline TreeReader::Source::Next TreeReader::Source::Object(Value value, const KeyTable<N>& keys, unsigned& seen,
                                                    OnField&& onField) {
    if (Tape::KindOf(value) != '{') return wrongKind(value, Want::Object);
    // The parser's string buffer keeps SIMDJSON_PADDING bytes free after the
    // most its strings can fill, so a key may be loaded a whole field name's
    // length at a time, or with its length as two words.
    static_assert(simdjson::SIMDJSON_PADDING >= kMaxFieldName);
    static_assert(simdjson::SIMDJSON_PADDING >= KeyTable<N>::kStoredBytes);
    // Each key's entry is followed by its value's; the closing entry ends them.
    const Tape::Entry end = tape_.Closing(value);
    Tape::Entry entry = value + 1;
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
        if (entry == end || !keys.IsStoredUsual(tape_.Stored(entry), I)) return true;
        seen |= Bit(I);
        likely = I + 1;
        entry = onField(std::integral_constant<int, static_cast<int>(I)>{}, entry + 1);
        if (entry) return true;
        faulty = static_cast<int>(I);
        return false;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (inOrder(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<N>{});
    if (faulty >= 0) return failAt({Step::Kind::Field, keys[static_cast<std::size_t>(faulty)].spelling});
    if (entry == end) return end + 1;

    std::size_t unknown = 0;  // how many of the scratch list's keys are this object's
    while (entry != end) {
        const std::string_view key = tape_.StringOf(entry);
        const int field =
            keys.IsStoredUsual(tape_.Stored(entry), likely) ? static_cast<int>(likely) : keys.MatchPadded(key);
        if (field < 0) {
            unknownKeys_.push_back(key);
            ++unknown;
            entry = tape_.After(entry + 1);
            continue;
        }
        if (seen & Bit(field)) {
            fail(Problem::Repeated);
            return failAt({Step::Kind::Field, keys[field].spelling});
        }
        seen |= Bit(field);
        likely = static_cast<std::size_t>(field) + 1;
        entry = onField(field, entry + 1);
        if (!entry) return failAt({Step::Kind::Field, keys[field].spelling});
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
bool TreeReader::Source::distinctUnknownKeys(std::size_t first) {
    const auto begin = unknownKeys_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = unknownKeys_.end();
    if (end - begin < 2) return true;
    const std::string_view* repeat = nullptr;
    if (end - begin <= 8) {
        // Few keys, as in every real document: compare each with those before it.
        for (auto later = begin + 1; later != end && !repeat; ++later) {
            for (auto earlier = begin; earlier != later; ++earlier) {
                if (EqualFoldASCII(*earlier, *later)) {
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
            const int order = CompareFoldASCII(a, b);
            return order != 0 ? order < 0 : std::less<const char*>{}(a.data(), b.data());
        });
        for (auto it = begin + 1; it != end; ++it) {
            if (EqualFoldASCII(it[-1], *it) && (!repeat || std::less<const char*>{}(it->data(), repeat->data()))) {
                repeat = &*it;
            }
        }
    }
    if (!repeat) return true;
    fail(Problem::Repeated);
    failAt({Step::Kind::Key, *repeat});
    return false;
}

template <typename T, typename ReadOne>
TreeReader::Source::Next TreeReader::Source::List(Value value, std::vector<T>& out, ReadOne&& readOne) {
    if (Tape::KindOf(value) != '[') return wrongKind(value, Want::Array);
    // The parser stores each array's length, so this costs no scan; a huge
    // array's saturated count only makes the first growth later.
    out.reserve(Tape::CountOf(value));
    const Tape::Entry end = tape_.Closing(value);
    for (Tape::Entry entry = value + 1; entry != end;) {
        entry = readOne(entry, out.emplace_back());
        if (!entry) return failAt({Step::Kind::Index, {}, out.size() - 1});
    }
    return end + 1;
}

inline TreeReader::Source::Next TreeReader::Source::Text(Value value, std::string& out) {
    if (Tape::KindOf(value) != '"') return wrongKind(value, Want::String);
    const std::string_view bytes = tape_.StringOf(value);
    if (bytes.size() > kInlineText) return longText(value, out);
    // The field is still empty: it is made anew, without the checks and moves
    // of appending or assigning. A short text is made at the full width of the
    // string's inline room, which the padding of the parser's string buffer
    // lets it read, and then cut to its length: a copy of fixed size, with no
    // call, in place of one whose length is known only at run time.
    std::destroy_at(&out);
    std::construct_at(&out, bytes.data(), kInlineText);
    out.erase(bytes.size());
    return value + 1;
}

TreeReader::Source::Next TreeReader::Source::longText(Value value, std::string& out) {
    // A text too long for the inline room is made at its length. Should its
    // room not be had, the field is made empty again before the failure goes
    // on, so that the record it belongs to can still be destroyed.
    const std::string_view bytes = tape_.StringOf(value);
    std::destroy_at(&out);
    try {
        std::construct_at(&out, bytes.data(), bytes.size());
    } catch (...) {
        std::construct_at(&out);
        throw;
    }
    return value + 1;
}

inline TreeReader::Source::Next TreeReader::Source::Integer(Value value, std::int64_t& out) {
    switch (Tape::KindOf(value)) {
        case 'l':
            out = Tape::IntegerOf(value);
            return value + 2;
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

TreeReader::TreeReader() = default;
TreeReader::~TreeReader() = default;
TreeReader::TreeReader(TreeReader&&) noexcept = default;
TreeReader& TreeReader::operator=(TreeReader&&) noexcept = default;

bool TreeReader::Read(const simdjson::dom::document& document, entity::IncomingQueryJSON& out,
                      Given<entity::IncomingQueryJSON>& given) {
    if (!source_) {
        source_ = std::make_unique<Source>(document);
    } else {
        source_->Reset(document);
    }
    return RecordWalk(*source_).Read(source_->Root(), out, given) != nullptr;
}

errors::Error TreeReader::Fault() const {
    const Failure& failure = source_->LastFailure();
    std::string path = pathText(failure.path.rbegin(), failure.path.rend());
    std::string message = path.empty() ? "top level" : path;
    message += ": ";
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
    }
    errors::Place place;
    place.Path = std::move(path);
    return errors::Error(kind, std::move(message), std::move(place));
}

}  // namespace query2aql::json::detail
