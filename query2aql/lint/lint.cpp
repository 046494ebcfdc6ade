#include "query2aql/lint/lint.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/comparisons.h"
#include "query2aql/entity/detail/keyPath.h"
#include "query2aql/entity/detail/recordFields.h"
#include "query2aql/text/escape.h"

namespace query2aql::lint {
namespace {

using entity::IncomingQueryJSON;
using entity::QueryConstraintStruct;
using entity::QueryRelationStruct;

// ---------------------------------------------------------------------------
// Writing messages and paths

// A text of the record, written between double quotes and escaped.
struct Quoted {
    std::string_view text;
};

void put(std::string& out, std::string_view text) { out.append(text); }
void put(std::string& out, const char* text) { out.append(text); }
void put(std::string& out, Quoted quoted) {
    out.push_back('"');
    text::AppendEscaped(out, quoted.text, text::Form::QuotedControls);
    out.push_back('"');
}
template <std::integral Number>
void put(std::string& out, Number number) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
}

// Appends the parts of a message in turn.
template <class... Parts>
void write(std::string& out, const Parts&... parts) {
    (put(out, parts), ...);
}

// Appends a key path step by step, spelled as the record tables spell their
// keys: a key after a dot unless it begins the path, an item as [N].
class PathWriter {
public:
    explicit PathWriter(std::string& out) : out_(out), begin_(out.size()) {}

    template <auto member>
    PathWriter& key() {
        return key(entity::detail::keyOf<member>);
    }
    PathWriter& key(std::string_view spelling) {
        if (out_.size() != begin_) out_.push_back('.');
        out_.append(spelling);
        return *this;
    }
    PathWriter& item(std::size_t index) {
        out_.push_back('[');
        put(out_, index);
        out_.push_back(']');
        return *this;
    }
    // A key path as the reader gave it, its control characters escaped.
    void readerPath(std::string_view path) { text::AppendEscaped(out_, path, text::Form::Controls); }

private:
    std::string& out_;
    std::size_t begin_;
};

// ---------------------------------------------------------------------------
// Unknown keys and the known key they were likely meant to be

// The objects of a document, each with the keys it knows in their usual spelling.
enum class Scope { Top, Ret, Entity, Relation, Depth, Constraint, Modifier };

// Folds ASCII letters alone, whatever the locale; all other bytes compare as themselves.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The size test has to come first: std::equal is given no end for text and would read past a
// shorter one. Callers also rely on it, since substr throws when its start lies beyond the end.
bool startsWithFolded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return fold(a) == fold(b); });
}

// Takes the point after a step from the front of path; a key written as
// ["..."] follows its object without one.
bool takeStepEnd(std::string_view& path) {
    if (path.starts_with("[\"")) return true;
    if (!path.starts_with('.')) return false;
    path.remove_prefix(1);
    return true;
}

// Takes "name." from the front of path.
bool takeObject(std::string_view& path, std::string_view name) {
    if (!startsWithFolded(path, name)) return false;
    std::string_view rest = path.substr(name.size());
    if (!takeStepEnd(rest)) return false;
    path = rest;
    return true;
}

// Takes "name[N]." from the front of path.
bool takeItem(std::string_view& path, std::string_view name) {
    if (!startsWithFolded(path, name) || path.substr(name.size(), 1) != "[") return false;
    std::size_t i = name.size() + 1;
    const std::size_t digits = i;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9') ++i;
    if (i == digits || path.substr(i, 1) != "]") return false;
    std::string_view rest = path.substr(i + 1);
    if (!takeStepEnd(rest)) return false;
    path = rest;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The key that ends a path: a plain key as it stands, a key written as
// ["..."] with its escapes (\" \\ \u00XX) decoded. A key cut short in the
// path keeps its cut mark, which no known key is close to.
std::string lastKey(std::string_view key) {
    if (!key.starts_with("[\"") || !key.ends_with("\"]") || key.size() < 4) return std::string(key);
    const std::string_view inner = key.substr(2, key.size() - 4);
    std::string decoded;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\\' || i + 1 == inner.size()) {
            decoded.push_back(inner[i]);
        } else if (inner[i + 1] == 'u' && i + 5 < inner.size() && hexDigit(inner[i + 4]) >= 0 &&
                   hexDigit(inner[i + 5]) >= 0 && inner.substr(i + 2, 2) == "00") {
            decoded.push_back(static_cast<char>(hexDigit(inner[i + 4]) * 16 + hexDigit(inner[i + 5])));
            i += 5;
        } else {
            decoded.push_back(inner[++i]);
        }
    }
    return decoded;
}

// The length of the UTF-8 sequence that `lead` begins; 0 for a byte that
// begins none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

// The code points of a UTF-8 text, its ASCII letters folded to lower case;
// a byte that begins no well-formed sequence stands for itself, apart from
// every code point.
void foldCodePoints(std::string_view text, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequenceLength(lead);
        if (length == 1) {
            out.push_back(static_cast<unsigned char>(fold(text[i])));
            ++i;
            continue;
        }
        bool wellFormed = length != 0 && i + length <= text.size();
        char32_t point = lead & (0x7F >> length);
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        out.push_back(wellFormed ? point : 0x110000 + lead);
        i += wellFormed ? length : 1;
    }
}

// The object a key path leads into, and the key that ends it.
std::pair<Scope, std::string_view> splitKeyPath(std::string_view path) {
    using entity::detail::keyOf;
    Scope scope = Scope::Top;
    if (takeObject(path, keyOf<&IncomingQueryJSON::Return>)) {
        scope = Scope::Ret;
    } else if (takeItem(path, keyOf<&IncomingQueryJSON::Entities>)) {
        scope = takeItem(path, keyOf<&entity::QueryEntityStruct::Constraints>) ? Scope::Constraint : Scope::Entity;
    } else if (takeItem(path, keyOf<&IncomingQueryJSON::Relations>)) {
        scope = takeItem(path, keyOf<&QueryRelationStruct::Constraints>) ? Scope::Constraint
                : takeObject(path, keyOf<&QueryRelationStruct::Depth>)   ? Scope::Depth
                                                                         : Scope::Relation;
    } else if (takeItem(path, keyOf<&IncomingQueryJSON::Modifiers>)) {
        scope = Scope::Modifier;
    }
    return {scope, path};
}

// The edit distance of a, folded code points, and b, a known key of ASCII
// letters compared without regard to case; anything above `most` is
// reported as most + 1. A cell further than `most` from the diagonal is
// more than `most` edits, so only the band around it is worked out, and the
// work stops at a row that is all above `most`.
std::size_t editDistance(std::u32string_view a, std::string_view b, std::size_t most) {
    const std::size_t far = most + 1;
    const std::size_t apart = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (apart > most) return far;
    // The known keys are short: their row fits on the stack.
    constexpr std::size_t longestKnown = 63;
    if (b.size() > longestKnown) return far;
    std::array<std::size_t, longestKnown + 2> row;
    for (std::size_t j = 0; j <= b.size() + 1 && j < row.size(); ++j) row[j] = std::min(j, far);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        const std::size_t low = i > most ? i - most : 1;
        const std::size_t high = std::min(b.size(), i + most);
        std::size_t diagonal = row[low - 1];
        row[low - 1] = low == 1 ? std::min(i, far) : far;
        std::size_t least = row[low - 1];
        for (std::size_t j = low; j <= high; ++j) {
            const std::size_t above = row[j];
            const std::size_t change = diagonal + (a[i - 1] == static_cast<unsigned char>(fold(b[j - 1])) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change, far});
            diagonal = above;
            least = std::min(least, row[j]);
        }
        if (least >= far) return far;
    }
    return row[b.size()];
}

// The key of Record, in its usual spelling from the record's own table,
// closest to key (folded code points): within `most` edits and fewer edits
// than key has letters; empty when there is none.
template <class Record>
std::string_view closestKey(std::u32string_view key, std::size_t most) {
    std::string_view best;
    std::size_t bestDistance = most + 1;
    const auto consider = [&](std::string_view known) {
        const std::size_t distance = editDistance(key, known, most);
        if (distance < bestDistance && distance < key.size()) {
            best = known;
            bestDistance = distance;
        }
    };
    std::apply([&](const auto&... field) { (consider(field.spelling), ...); }, entity::detail::Fields<Record>::all);
    return best;
}

// The known key within two edits of the unknown key that ends key.
std::string_view closestKnownKey(Scope scope, std::string_view keyText, std::u32string& key) {
    constexpr std::size_t most = 2;
    foldCodePoints(lastKey(keyText), key);
    switch (scope) {
        case Scope::Top: return closestKey<IncomingQueryJSON>(key, most);
        case Scope::Ret: return closestKey<entity::QueryReturnStruct>(key, most);
        case Scope::Entity: return closestKey<entity::QueryEntityStruct>(key, most);
        case Scope::Relation: return closestKey<QueryRelationStruct>(key, most);
        case Scope::Depth: return closestKey<entity::QuerySearchDepthStruct>(key, most);
        case Scope::Constraint: return closestKey<QueryConstraintStruct>(key, most);
        case Scope::Modifier: return closestKey<entity::QueryModifierStruct>(key, most);
    }
    return {};
}

// The suggestions for the last few unknown keys this thread has seen: a
// stream of documents tends to misspell the same keys the same way, and
// each suggestion costs an edit distance to every known key of its object.
class Suggestions {
public:
    std::string_view For(std::string_view path) {
        const auto [scope, keyText] = splitKeyPath(path);
        for (const Remembered& remembered : remembered_)
            if (remembered.known && remembered.scope == scope && remembered.key == keyText) return remembered.meant;
        Remembered& slot = remembered_[next_];
        next_ = (next_ + 1) % remembered_.size();
        slot.known = false;
        slot.meant = closestKnownKey(scope, keyText, codePoints_);
        slot.scope = scope;
        slot.key.assign(keyText);
        slot.known = true;
        return slot.meant;
    }

private:
    struct Remembered {
        bool known = false;
        Scope scope = Scope::Top;
        std::string key;        // the last step of the path, as it was written there
        std::string_view meant; // a known key's spelling, from the record tables, or empty
    };
    std::array<Remembered, 8> remembered_;
    std::size_t next_ = 0;
    std::u32string codePoints_;
};

// The known key within two edits of the unknown key that ends path.
std::string_view suggestion(std::string_view path) {
    thread_local Suggestions suggestions;
    return suggestions.For(path);
}

// ---------------------------------------------------------------------------
// The record's checks

}  // namespace

namespace detail {

// Writes the warnings of one record into a report, at most MaxWarnings of
// them: past the limit only the count goes on.
class Collector {
public:
    explicit Collector(Report& report) : report_(report) { report.Clear(); }

    // Adds a warning: path(PathWriter&) writes its path and message(std::string&)
    // its message, each only when the warning is kept.
    template <class Path, class Message>
    void Add(Kind kind, const Path& path, const Message& message) {
        if (++count_ > MaxWarnings) return;
        std::string& out = report_.text_;
        const std::size_t begin = out.size();
        PathWriter writer(out);
        path(writer);
        const std::size_t pathEnd = out.size();
        if (pathEnd != begin) out.append(": ");
        const std::size_t messageBegin = out.size();
        message(out);
        report_.items_.push_back({kind, begin, pathEnd, messageBegin, out.size()});
    }

    // Counts warnings that are known to lie past the limit without making them.
    void Skip(std::size_t count) { count_ += count; }

    // The last warning kept gives way to the count of those left out.
    void Finish() {
        if (count_ <= MaxWarnings) return;
        Report::Item& last = report_.items_.back();
        std::string& out = report_.text_;
        out.resize(last.begin);
        write(out, count_ - (MaxWarnings - 1), " more warnings left out");
        last = {Kind::Omitted, last.begin, last.begin, last.begin, out.size()};
    }

private:
    Report& report_;
    std::size_t count_ = 0;
};

}  // namespace detail

namespace {

using detail::Collector;

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Judges the form alone, not the range: "-12" and "007" pass, while "", "-", "+5" and "1.0" do
// not.
bool isInteger(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    return isDigits(text);
}

// Match types that mean equality; every unknown one means it too, but these
// say so on purpose.
bool meansEquality(std::string_view matchType) {
    return matchType.empty() || matchType == "EQ" || matchType == "exact";
}

// The known data types' words, those of one type joined by "or":
// "string or text, int or number".
const std::string& knownDataTypes() {
    static const std::string known = [] {
        std::string words;
        for (std::size_t i = 0; i < aql::detail::dataTypeWords.size(); ++i) {
            const aql::detail::DataTypeWord& word = aql::detail::dataTypeWords[i];
            if (i > 0) words += word.type == aql::detail::dataTypeWords[i - 1].type ? " or " : ", ";
            words += word.word;
        }
        return words;
    }();
    return known;
}

// The constraints of the entity or relation whose key path owner(PathWriter&)
// writes, a Record whose constraints are `constraintsOf`.
template <auto constraintsOf, class Record, class Owner>
void checkConstraints(Collector& warnings, const Owner& owner, const Record& record) {
    using aql::detail::DataType;
    using entity::detail::keyOf;
    const std::vector<QueryConstraintStruct>& constraints = record.*constraintsOf;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        const QueryConstraintStruct& constraint = constraints[i];
        const auto at = [&owner, i](std::string_view key) {
            return [&owner, i, key](PathWriter& path) {
                owner(path);
                path.key<constraintsOf>().item(i).key(key);
            };
        };
        // The converter's own reading of the constraint.
        const DataType dataType = aql::detail::dataTypeOf(constraint.DataType);
        const bool fellBack = aql::detail::comparisonOf(constraint).op == aql::detail::Operator::Equal;
        if (dataType == DataType::Other) {
            warnings.Add(Kind::DataType, at(keyOf<&QueryConstraintStruct::DataType>), [&](std::string& out) {
                write(out, "unknown data type ", Quoted{constraint.DataType}, " (known: ", knownDataTypes(),
                      "); compared with == or != only, the value unquoted when it is a number, true or false");
            });
        }
        if (!meansEquality(constraint.MatchType) && fellBack) {
            warnings.Add(Kind::MatchType, at(keyOf<&QueryConstraintStruct::MatchType>), [&](std::string& out) {
                if (!aql::detail::isKnownMatchType(constraint.MatchType))
                    write(out, "unknown match type ", Quoted{constraint.MatchType}, "; compared with == instead");
                else
                    write(out, Quoted{constraint.MatchType}, " is no match type of data type ",
                          Quoted{constraint.DataType}, "; compared with == instead");
            });
        }
        const Quoted value{constraint.Value};
        if (dataType == DataType::Integer && !isInteger(constraint.Value)) {
            warnings.Add(Kind::IntValue, at(keyOf<&QueryConstraintStruct::Value>), [&](std::string& out) {
                if (aql::detail::standsBare(constraint.Value))
                    write(out, value, " is no integer, though the data type is int; written unquoted as it is");
                else
                    write(out, value, " is no integer, though the data type is int; compared as the text ", value);
            });
        } else if (dataType == DataType::Integer && !aql::detail::standsBare(constraint.Value)) {
            // Digits with a leading zero are no number of the query language.
            warnings.Add(Kind::IntValue, at(keyOf<&QueryConstraintStruct::Value>), [&](std::string& out) {
                write(out, value, " has leading zeros, though the data type is int; compared as the text ", value);
            });
        }
    }
}

// One end with an index of 0 or more is enough to make the relation a traversal.
bool isRelationOnly(const QueryRelationStruct& relation) { return relation.EntityFrom < 0 && relation.EntityTo < 0; }

void checkLimit(Collector& warnings, const IncomingQueryJSON& query) {
    // The limit reaches the text only on traversals, and only without modifiers.
    const bool traversals = std::ranges::any_of(query.Relations, [](const QueryRelationStruct& relation) {
        return !isRelationOnly(relation);
    });
    if (!traversals || !query.Modifiers.empty()) return;
    constexpr std::string_view advice = "; give the greatest number of paths, or -1 for no limit";
    const auto limitPath = [](PathWriter& path) { path.key<&IncomingQueryJSON::Limit>(); };
    if (query.Limit == 0) {
        warnings.Add(Kind::NoLimit, limitPath, [&](std::string& out) {
            write(out, "0 (also when absent) lets every traversal return no paths (LIMIT 0)", advice);
        });
    } else if (query.Limit < -1) {
        warnings.Add(Kind::NegativeLimit, limitPath, [&](std::string& out) {
            write(out, query.Limit, " is negative (LIMIT ", query.Limit, ")", advice);
        });
    }
}

void checkRelation(Collector& warnings, const QueryRelationStruct& relation, std::size_t index) {
    using entity::detail::keyOf;
    const auto at = [index](PathWriter& path) { path.key<&IncomingQueryJSON::Relations>().item(index); };
    if (isRelationOnly(relation)) {
        warnings.Add(Kind::RelationOnly, at, [](std::string& out) {
            write(out,
                  "relation-only queries are not supported: neither entityFrom nor entityTo names an entity, so the "
                  "relation is left out of the query");
        });
        return;
    }
    const auto depth = [&at](PathWriter& path) {
        at(path);
        path.key<&QueryRelationStruct::Depth>();
    };
    // One warning a relation, for the bound that decides: a negative
    // maximum leaves no path whatever the minimum; a negative minimum below
    // a maximum of 0 or more only reads as 0; else a minimum above the
    // maximum leaves no path.
    const std::int64_t min = relation.Depth.Min;
    const std::int64_t max = relation.Depth.Max;
    const auto bound = [&depth](std::string_view key) {
        return [&depth, key](PathWriter& path) {
            depth(path);
            path.key(key);
        };
    };
    constexpr std::string_view minKey = keyOf<&entity::QuerySearchDepthStruct::Min>;
    constexpr std::string_view maxKey = keyOf<&entity::QuerySearchDepthStruct::Max>;
    if (max < 0 && min < 0) {
        warnings.Add(Kind::Depth, depth, [&](std::string& out) {
            write(out, "min ", min, " and max ", max, " are negative, so no path matches; a path has 0 steps or more");
        });
    } else if (max < 0) {
        warnings.Add(Kind::Depth, bound(maxKey), [&](std::string& out) {
            write(out, max, " is negative, so no path matches; a path has 0 steps or more");
        });
    } else if (min < 0) {
        warnings.Add(Kind::Depth, bound(minKey),
                     [&](std::string& out) { write(out, min, " is negative; a path has 0 steps or more"); });
    } else if (min > max) {
        warnings.Add(Kind::Depth, depth, [&](std::string& out) {
            write(out, "min ", min, " is above max ", max, ", so no path matches");
        });
    }
    checkConstraints<&QueryRelationStruct::Constraints>(warnings, at, relation);
}

// Whether each entity is read by the text: returned, or named by a
// relation, which gives it a node block or lets it filter a traversal. The
// marks of most records fit in the object itself.
class ReadEntities {
public:
    explicit ReadEntities(const IncomingQueryJSON& query)
        : size_(query.Entities.size()),
          heap_(size_ > few ? std::make_unique<bool[]>(size_) : nullptr),
          marks_(heap_ ? heap_.get() : inline_.data()) {
        for (const std::int64_t index : query.Return.Entities) mark(index);
        for (const QueryRelationStruct& relation : query.Relations) {
            mark(relation.EntityFrom);
            mark(relation.EntityTo);
        }
    }

    [[nodiscard]] bool operator[](std::size_t entity) const { return marks_[entity]; }

private:
    static constexpr std::size_t few = 32;

    void mark(std::int64_t index) {
        if (index >= 0 && static_cast<std::uint64_t>(index) < size_) marks_[static_cast<std::size_t>(index)] = true;
    }

    std::size_t size_;
    std::array<bool, few> inline_{};
    std::unique_ptr<bool[]> heap_;
    bool* marks_;
};

// The first modifier's aggregate, when it reads another element than the
// one selected: a query that returns entities and relations aggregates over
// the paths of relation 0 whichever relation is selected, and any other
// reads the node variable of the entity with the selected index.
void checkAggregate(Collector& warnings, const IncomingQueryJSON& query) {
    using entity::QueryModifierStruct;
    const QueryModifierStruct& modifier = query.Modifiers.front();
    if (modifier.SelectedType != "relation") return;
    const bool overPaths = !query.Return.Relations.empty() && !query.Return.Entities.empty();
    if (overPaths && modifier.SelectedTypeID == 0) return;
    const std::int64_t index = modifier.SelectedTypeID;
    const auto at = [](PathWriter& path) { path.key<&IncomingQueryJSON::Modifiers>().item(0); };
    if (overPaths) {
        warnings.Add(
            Kind::AggregateTarget,
            [&](PathWriter& path) {
                at(path);
                path.key<&QueryModifierStruct::SelectedTypeID>();
            },
            [&](std::string& out) {
                write(out, "the aggregate reads the paths of relation 0, not those of relation ", index,
                      ": a query that returns entities and relations aggregates over relation 0's paths");
            });
    } else {
        warnings.Add(
            Kind::AggregateTarget,
            [&](PathWriter& path) {
                at(path);
                path.key<&QueryModifierStruct::SelectedType>();
            },
            [&](std::string& out) {
                write(out, "the aggregate reads n", index, ", the node variable of entity ", index, ", not relation ",
                      index,
                      ": only a query that returns entities and relations aggregates over "
                      "relation paths");
            });
    }
}

}  // namespace

WarningView Report::operator[](std::size_t i) const noexcept {
    const Item& item = items_[i];
    const std::string_view text(text_);
    return {item.kind, text.substr(item.begin, item.pathEnd - item.begin),
            text.substr(item.messageBegin, item.end - item.messageBegin), text.substr(item.begin, item.end - item.begin)};
}

std::vector<Warning> Report::Warnings() const {
    std::vector<Warning> warnings;
    warnings.reserve(items_.size());
    for (const WarningView warning : *this)
        warnings.push_back(Warning{warning.Kind, std::string(warning.Path), std::string(warning.Message)});
    return warnings;
}

void Report::Clear(bool release) {
    if (release) {
        *this = Report();
        return;
    }
    text_.clear();
    items_.clear();
}

// A warning without a path, such as the note on omitted ones, is shown without the leading colon.
std::string Warning::Text() const { return Path.empty() ? Message : Path + ": " + Message; }

void Check(const IncomingQueryJSON& query, std::span<const std::string> unknownKeys, std::size_t unknownKeysLeftOut,
           Report& report) {
    Collector warnings(report);
    for (const std::string& key : unknownKeys) {
        warnings.Add(Kind::UnknownKey, [&](PathWriter& path) { path.readerPath(key); }, [&](std::string& out) {
            const std::string_view meant = suggestion(key);
            if (meant.empty())
                write(out, "unknown key, skipped");
            else
                write(out, "unknown key, skipped (did you mean ", meant, "?)");
        });
    }
    warnings.Skip(unknownKeysLeftOut);
    checkLimit(warnings, query);
    const ReadEntities read(query);
    for (std::size_t i = 0; i < query.Entities.size(); ++i) {
        const auto entity = [i](PathWriter& path) { path.key<&IncomingQueryJSON::Entities>().item(i); };
        // The constraints of an entity left out are compared nowhere.
        if (!read[i]) {
            warnings.Add(Kind::EntityLeftOut, entity, [](std::string& out) {
                write(out, "neither returned nor named by a relation, so the entity is left out of the query");
            });
            continue;
        }
        checkConstraints<&entity::QueryEntityStruct::Constraints>(warnings, entity, query.Entities[i]);
    }
    for (std::size_t i = 0; i < query.Relations.size(); ++i) checkRelation(warnings, query.Relations[i], i);
    if (!query.Modifiers.empty()) checkAggregate(warnings, query);
    if (query.Modifiers.size() > 1) {
        warnings.Add(Kind::IgnoredModifier, [](PathWriter& path) { path.key<&IncomingQueryJSON::Modifiers>(); },
                     [&](std::string& out) {
                         const std::size_t ignored = query.Modifiers.size() - 1;
                         write(out, "only the first modifier is used; the ", ignored,
                               ignored == 1 ? " after it is" : " after it are", " ignored");
                     });
    }
    warnings.Finish();
}

std::vector<Warning> Check(const IncomingQueryJSON& query, std::span<const std::string> unknownKeys,
                           std::size_t unknownKeysLeftOut) {
    Report report;
    Check(query, unknownKeys, unknownKeysLeftOut, report);
    return report.Warnings();
}

}  // namespace query2aql::lint
