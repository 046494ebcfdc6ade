// The parser's tree as a source of values for the record walk
// (recordWalk.h), with the faults it notes. Two walks are made from it: the
// plain one (treeRead.cpp) and the one that also collects the paths of
// unknown keys (treeReadUnknownKeys.cpp). They are compiled in files of their
// own: beside each other in one, they outgrow the compiler's budget for a
// file's growth by inlining, and the plain walk's small steps (a short
// text's copy, a list's reserve, a key's lookup) are left as calls, which
// decode+convert (bench/readerBench.cpp) shows.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/json/detail/keyMatch.h"
#include "query2aql/json/detail/recordWalk.h"
#include "query2aql/json/detail/tape.h"

namespace query2aql::json::detail {

// The longest text that a string keeps in its inline room, without a heap
// block (the standard libraries in use keep 15 characters or more).
constexpr std::size_t inlineText = 15;
static_assert(Tape::StringPadding >= inlineText, "a short text is read at the inline room's width");

// The JSON kinds a field can want.
enum class Want : std::uint8_t { Object, Array, String, Integer };

enum class Problem : std::uint8_t {
    WrongKind,   // a value of another JSON kind, null included
    NotWhole,    // a number with a fraction or an exponent where an integer belongs
    OutOfRange,  // an integer above the 64-bit signed range
    Repeated,    // a key given twice in one object
    TooLarge,    // the record would outgrow its budget
};

// One step on the path from the top-level object to a faulty value.
struct Step {
    enum class Kind : std::uint8_t { Field, Key, Index };
    Kind kind;
    std::string_view name;  // a field's spelling, or a key as the document gives it
    std::size_t index = 0;
};

// The most steps on the path to any value in a T: a field or an item of a
// list is a step, and a record's key that names no field is its last (the
// key's value is skipped, not walked).
template <class T>
struct PathDepth {
    static constexpr std::size_t value = 0;  // a text or an integer
};
template <class T>
struct PathDepth<std::vector<T>> {
    static constexpr std::size_t value = 1 + PathDepth<T>::value;
};
template <Record T>
struct PathDepth<T> {
    static constexpr std::size_t value = 1 + []<std::size_t... I>(std::index_sequence<I...>) {
        return std::max({std::size_t{0}, PathDepth<entity::detail::MemberType<T, I>>::value...});
    }(std::make_index_sequence<entity::detail::fieldCount<T>>{});
};

// The steps from the top-level object to the value being walked, kept in
// place, since the record types bound how deep the walk goes: a vector
// would add its checks and calls to every field of the command's walk.
class WalkPath {
public:
    void Push(Step step) {
        if (size_ == steps_.size()) std::abort();  // deeper than the record types go
        steps_[size_++] = step;
    }
    void Pop() { --size_; }
    void Clear() { size_ = 0; }
    [[nodiscard]] Step& Back() { return steps_[size_ - 1]; }
    [[nodiscard]] std::span<const Step> Steps() const { return {steps_.data(), size_}; }

private:
    std::array<Step, PathDepth<entity::IncomingQueryJSON>::value> steps_;
    std::size_t size_ = 0;
};

// What went wrong, and where; the path is gathered innermost first as the
// walk returns.
struct Failure {
    Problem problem = Problem::WrongKind;
    Want want = Want::Object;
    simdjson::dom::element_type got = simdjson::dom::element_type::NULL_VALUE;
    std::vector<Step> path;
};

// The path of steps, outermost first, as messages write it: "relations[1].depth".
[[nodiscard]] std::string PathText(std::span<const Step> path);
void AppendPathText(std::string& out, std::span<const Step> path);

// What the walk keeps from one read to the next, and the last read's fault.
struct TreeState {
    explicit TreeState(const simdjson::dom::document& document) : tape(document) {}

    Tape tape;
    HeapBudget budget{0};
    // The keys naming no field in the objects now being walked, each object's
    // keys after its parent's.
    std::vector<std::string_view> unknownKeys;
    Failure failure;
    // When collecting unknown keys: the steps to the value being walked,
    // where the keys go, how many may go there, and the count of the others.
    WalkPath path;
    std::vector<std::string>* collected = nullptr;
    std::vector<std::string>* spareKeys = nullptr;  // strings of an earlier read's keys, to write the paths into
    std::size_t maxCollected = 0;
    std::size_t leftOut = 0;
};

// The parser's tree as a source of values for the record walk (see
// recordWalk.h). Each read of a value takes the value's entry and returns the
// entry after the value, so that the walk steps over a value it has read
// without looking at its kind again; on a fault it returns nullptr, and the
// state's failure says what went wrong and where. The source that collects
// the paths of unknown keys keeps the path to the value it reads; the other
// keeps nothing, so that a read that does not ask pays nothing for them.
template <bool collectUnknownKeys>
class TreeSource {
public:
    using Value = Tape::Entry;
    using Next = Tape::Entry;

    explicit TreeSource(TreeState& state) : state_(state), tape_(state.tape) {}

    template <std::size_t N, typename OnField>
    Next Object(Value value, const KeyTable<N>& keys, unsigned& seen, OnField&& onField);
    template <typename T, typename ReadOne>
    Next List(Value value, std::vector<T>& out, ReadOne&& readOne);
    Next Text(Value value, std::string& out);
    Next Integer(Value value, std::int64_t& out);

private:
    Next longText(Value value, std::string& out);
    bool distinctUnknownKeys(std::size_t first);

    // Hands a field's value to onField, with its step on the path when the
    // path is kept.
    template <typename OnField, typename Field>
    Next field(OnField& onField, Field index, std::string_view spelling, Value value) {
        if constexpr (collectUnknownKeys) {
            // Only an object or a list can hold a key: a text's or a number's
            // step would be taken off again unread.
            const char kind = Tape::KindOf(value);
            const bool holdsKeys = kind == '{' || kind == '[';
            if (holdsKeys) state_.path.Push({Step::Kind::Field, spelling});
            const Next next = onField(index, value);
            if (holdsKeys) state_.path.Pop();
            return next;
        } else {
            return onField(index, value);
        }
    }
    void collect(std::string_view key) {
        if constexpr (collectUnknownKeys) {
            if (state_.collected->size() == state_.maxCollected) {
                ++state_.leftOut;
                return;
            }
            state_.path.Push({Step::Kind::Key, key});
            std::string text;
            if (!state_.spareKeys->empty()) {
                text = std::move(state_.spareKeys->back());
                state_.spareKeys->pop_back();
                text.clear();
            }
            AppendPathText(text, state_.path.Steps());
            state_.collected->push_back(std::move(text));
            state_.path.Pop();
        }
    }

    // Faults are noted where the walk stops: once a read, if at all.
    Next fail(Problem problem) {
        state_.failure.problem = problem;
        return nullptr;
    }
    Next wrongKind(Value value, Want want) {
        state_.failure.want = want;
        state_.failure.got = Tape::TypeOf(value);
        return fail(Problem::WrongKind);
    }
    Next failAt(Step step) {
        state_.failure.path.push_back(step);
        return nullptr;
    }

    TreeState& state_;
    const Tape tape_;
};

// A field given twice, or an unknown key given twice, is a fault; both are
// compared under ASCII case folding, like every key.
template <bool collectUnknownKeys>
template <std::size_t N, typename OnField>
inline auto TreeSource<collectUnknownKeys>::Object(Value value, const KeyTable<N>& keys, unsigned& seen,
                                                    OnField&& onField) -> Next {
    if (Tape::KindOf(value) != '{') return wrongKind(value, Want::Object);
    // The parser's string buffer keeps Tape::StringPadding bytes free after the
    // most its strings can fill, so a key may be loaded a whole field name's
    // length at a time, or with its length as two words.
    static_assert(Tape::StringPadding >= maxFieldName);
    static_assert(Tape::StringPadding >= KeyTable<N>::storedBytes);
    // Each key is followed by its value; the closing entry ends them.
    const Tape::Entry end = tape_.Closing(value);
    Tape::Entry entry = Tape::First(value);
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
        entry = field(onField, std::integral_constant<int, static_cast<int>(I)>{}, keys[I].spelling, Tape::ValueOf(entry));
        if (entry) return true;
        faulty = static_cast<int>(I);
        return false;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (inOrder(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<N>{});
    if (faulty >= 0) return failAt({Step::Kind::Field, keys[static_cast<std::size_t>(faulty)].spelling});
    if (entry == end) return Tape::AfterClosing(end);

    std::size_t unknown = 0;  // how many of the scratch list's keys are this object's
    while (entry != end) {
        const std::string_view key = tape_.StringOf(entry);
        const int index =
            keys.IsStoredUsual(tape_.Stored(entry), likely) ? static_cast<int>(likely) : keys.MatchPadded(key);
        if (index < 0) {
            state_.unknownKeys.push_back(key);
            collect(key);
            ++unknown;
            entry = tape_.After(Tape::ValueOf(entry));
            continue;
        }
        const auto known = static_cast<std::size_t>(index);
        if (seen & Bit(known)) {
            fail(Problem::Repeated);
            return failAt({Step::Kind::Field, keys[known].spelling});
        }
        seen |= Bit(known);
        likely = known + 1;
        entry = field(onField, index, keys[known].spelling, Tape::ValueOf(entry));
        if (!entry) return failAt({Step::Kind::Field, keys[known].spelling});
    }
    // Most objects have no unknown key, or one, which cannot repeat.
    if (unknown != 0) {
        const std::size_t first = state_.unknownKeys.size() - unknown;
        if (unknown >= 2 && !distinctUnknownKeys(first)) return nullptr;
        state_.unknownKeys.resize(first);
    }
    return Tape::AfterClosing(end);
}

// Checks that the unknown keys from first on are distinct under ASCII case
// folding. On a repeat, the path names the first key in document order that
// repeats an earlier one.
template <bool collectUnknownKeys>
inline bool TreeSource<collectUnknownKeys>::distinctUnknownKeys(std::size_t first) {
    const auto begin = state_.unknownKeys.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = state_.unknownKeys.end();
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

template <bool collectUnknownKeys>
template <typename T, typename ReadOne>
inline auto TreeSource<collectUnknownKeys>::List(Value value, std::vector<T>& out, ReadOne&& readOne) -> Next {
    if (Tape::KindOf(value) != '[') return wrongKind(value, Want::Array);
    const Tape::Entry end = tape_.Closing(value);
    // The parser stores each array's length, so the list is made at its size
    // without a scan; only an array too long for the stored count is counted.
    std::size_t count = Tape::CountOf(value);
    if (count == Tape::maxCount) {
        count = 0;
        for (Tape::Entry entry = Tape::First(value); entry != end; entry = tape_.After(entry)) ++count;
    }
    if (!state_.budget.SpendList<T>(count)) return fail(Problem::TooLarge);
    out.reserve(count);
    if constexpr (collectUnknownKeys) state_.path.Push({Step::Kind::Index, {}, 0});
    for (Tape::Entry entry = Tape::First(value); entry != end;) {
        if constexpr (collectUnknownKeys) state_.path.Back().index = out.size();
        entry = readOne(entry, out.emplace_back());
        if (!entry) return failAt({Step::Kind::Index, {}, out.size() - 1});
    }
    if constexpr (collectUnknownKeys) state_.path.Pop();
    return Tape::AfterClosing(end);
}

template <bool collectUnknownKeys>
inline auto TreeSource<collectUnknownKeys>::Text(Value value, std::string& out) -> Next {
    if (Tape::KindOf(value) != '"') return wrongKind(value, Want::String);
    const std::string_view bytes = tape_.StringOf(value);
    if (bytes.size() > inlineText) return longText(value, out);
    // The field is still empty: it is made anew, without the checks and moves
    // of appending or assigning. A short text is made at the full width of the
    // string's inline room, which the padding of the parser's string buffer
    // lets it read, and then cut to its length: a copy of fixed size, with no
    // call, in place of one whose length is known only at run time.
    std::destroy_at(&out);
    std::construct_at(&out, bytes.data(), inlineText);
    out.erase(bytes.size());
    return Tape::AfterString(value);
}

template <bool collectUnknownKeys>
auto TreeSource<collectUnknownKeys>::longText(Value value, std::string& out) -> Next {
    // A text too long for the inline room is made at its length. Should its
    // room not be had, the field is made empty again before the failure goes
    // on, so that the record it belongs to can still be destroyed.
    const std::string_view bytes = tape_.StringOf(value);
    if (!state_.budget.SpendText(bytes.size())) return fail(Problem::TooLarge);
    std::destroy_at(&out);
    try {
        std::construct_at(&out, bytes.data(), bytes.size());
    } catch (...) {
        std::construct_at(&out);
        throw;
    }
    return Tape::AfterString(value);
}

template <bool collectUnknownKeys>
inline auto TreeSource<collectUnknownKeys>::Integer(Value value, std::int64_t& out) -> Next {
    switch (Tape::KindOf(value)) {
        case 'l':
            out = Tape::IntegerOf(value);
            return Tape::AfterNumber(value);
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

// Walks the tree of state's document into out: plainly, or collecting the
// paths of unknown keys into state.collected.
bool ReadTree(TreeState& state, entity::IncomingQueryJSON& out, Given<entity::IncomingQueryJSON>& given);
bool ReadTreeCollectingUnknownKeys(TreeState& state, entity::IncomingQueryJSON& out,
                                   Given<entity::IncomingQueryJSON>& given);

}  // namespace query2aql::json::detail
