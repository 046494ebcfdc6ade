// Error values: a failure is a value with a message, a kind and, where known,
// a place in the document.
//
//   errors::Error err = errors::New("non-existing entity referenced in return");
//   err.Message();                       // the text, unchanged
//   err == errors::New(err.Message())    // true: equal messages, equal errors
//
//   // The reader and the converter say what failed and where:
//   if (err.Kind() == errors::Kind::EntityInReturn)
//       std::printf("%s is %lld\n", err.Place().Path.c_str(), (long long)*err.Place().Index);
//   if (const auto& at = err.Place().Position)  // a syntax error: line 2, column 35, expected ',' or '}'
//       std::printf("line %zu, column %zu, expected %s\n", at->Line, at->Column, err.Place().Expected.c_str());
//
// Errors are returned, never thrown, by the reader and the converter. Two
// errors are equal when their messages are: the kind and the place tell a
// caller more, but they never make two messages differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace query2aql::errors {

// What failed.
enum class Kind {
    Other,                // made from a message alone
    Syntax,               // the document is no well-formed JSON, or empty
    WrongType,            // a value of another kind than its field takes, or a fraction for an integer
    OutOfRange,           // an integer outside the 64-bit signed range
    RepeatedKey,          // one key given twice in an object
    Depth,                // the document nests deeper than the reader follows
    TooLarge,             // the document, or the record it makes, exceeds what the reader takes
    EntityInReturn,       // a returned entity index points nowhere
    EntityInRelation,     // a relation's end points past the entities
    RelationInReturn,     // a returned relation index points nowhere
    AttributeInModifier,  // the modifier's attribute index names no constraint of its entity or relation
    RelationInModifier,   // the modifier selects a relation that does not exist, or aggregates
                          // over one without a traversal
    EntityInModifier,     // the modifier selects an entity that does not exist, or one the text
                          // holds no variable for
    CollectionClash,      // a collection is named like a variable the query declares
    EntityOffPaths,       // the path-form modifier selects an entity on neither end of relation 0
};

// The stable name of a kind, "syntax", "entity_in_return", ...: the same in
// every tool and binding that reports errors, so callers may match on it.
[[nodiscard]] constexpr std::string_view Name(Kind kind) noexcept {
    switch (kind) {
        case Kind::Other: return "other";
        case Kind::Syntax: return "syntax";
        case Kind::WrongType: return "wrong_type";
        case Kind::OutOfRange: return "out_of_range";
        case Kind::RepeatedKey: return "repeated_key";
        case Kind::Depth: return "depth";
        case Kind::TooLarge: return "too_large";
        case Kind::EntityInReturn: return "entity_in_return";
        case Kind::EntityInRelation: return "entity_in_relation";
        case Kind::RelationInReturn: return "relation_in_return";
        case Kind::AttributeInModifier: return "attribute_in_modifier";
        case Kind::RelationInModifier: return "relation_in_modifier";
        case Kind::EntityInModifier: return "entity_in_modifier";
        case Kind::CollectionClash: return "collection_clash";
        case Kind::EntityOffPaths: return "entity_off_paths";
    }
    return "other";
}

// A place in the document's text: where a syntax error breaks it, or the key
// a path names.
struct TextPosition {
    std::size_t Offset = 0;  // bytes before the place
    std::size_t Line = 1;    // 1-based
    std::size_t Column = 1;  // 1-based, in bytes
};

// Where an error lies; every part is optional.
struct Place {
    std::string Path;                       // the key path, "relations[2].entityTo"; empty: none
    std::optional<TextPosition> Position;   // where the text breaks, for syntax errors; from
                                            // query2aql::Convert, also the key Path names
    std::string Expected;                   // what should have stood there, "',' or '}'"; empty: not known
    std::optional<std::int64_t> Index;      // reference errors: the index found at Path
    std::optional<std::size_t> Count;       // reference errors: the size of the list it indexes
};

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(errors::Kind kind, std::string message, errors::Place place = {})
        : message_(std::move(message)), kind_(kind), place_(std::move(place)) {}

    [[nodiscard]] const std::string& Message() const noexcept { return message_; }
    [[nodiscard]] errors::Kind Kind() const noexcept { return kind_; }
    [[nodiscard]] const errors::Place& Place() const noexcept { return place_; }

    friend bool operator==(const Error& a, const Error& b) { return a.message_ == b.message_; }

private:
    std::string message_;
    errors::Kind kind_ = errors::Kind::Other;
    errors::Place place_;
};

// Makes an error from its message, as a reader expects to see it written.
[[nodiscard]] inline Error New(std::string_view message) { return Error(std::string(message)); }

}  // namespace query2aql::errors
