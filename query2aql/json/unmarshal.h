// The JSON reader: fills a query record from a query document.
//
//   entity::IncomingQueryJSON query;  // zeroed
//   if (auto status = json::Unmarshal(document, query); !status)
//       std::puts(status.error().Message().c_str());  // e.g. "limit: want integer, got string"
//
// Keys are matched to field names without regard to ASCII case, an exact
// match preferred; keys that name no field are skipped with their value. The
// reader is strict: a value of the wrong kind, a fraction where an integer
// belongs, a repeated key and the like are errors. On any error the record is
// left exactly as it was given, so a zeroed record stays zeroed. A record
// that holds nothing (every text and list empty, every number 0) is filled
// in place, and its lists' room is used again.
//
// The record is changed only on success, and then only in the fields whose
// keys the document gives (a list is replaced whole); every other field keeps
// what it held. Errors are one line each: a fault in a value names the path to
// it ("relations[1].depth.min: want integer, got string"); a document that is
// not well-formed JSON gets the parser's own message. Every error has a kind
// (errors::Kind: Syntax, WrongType, OutOfRange, RepeatedKey, Depth, TooLarge)
// and a place: the path for a fault in a value (Place().Path), and for a
// syntax error the byte, line and column where the text breaks and what
// should have stood there (Place().Position, Place().Expected), found only
// once a document has failed. A number beyond what 64 bits or a double hold
// is skipped under a key that names no field like any other value; in an
// integer field it is "integer outside the 64-bit signed range".
//
// Threads: Unmarshal uses one parser and buffer per thread, reused from call
// to call. A Reader owns its own parser and buffer; one Reader must not be
// used by two threads at once.
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"

namespace query2aql::json {

// The largest document the reader takes, in bytes: the parser counts its
// places in 32 bits. A larger one is refused with errors::Kind::TooLarge.
inline constexpr std::size_t MaxDocumentSize = 0xFFFF'FFFF;

// How much heap the record that a read makes may take: PerDocumentByte bytes
// for each byte of the document, and Fixed bytes besides. The items of each
// list and each text too long for a string's own room count. A document
// whose record would take more is refused with errors::Kind::TooLarge
// ("entities[0].constraints: the record outgrows the reader's budget of ...
// bytes") before the record grows past the budget, so that no document,
// whatever its shape, makes the reader hold much more than some times its
// size. Usual documents make records of one to two times their size; one
// of empty objects in a list of constraints, 43 times.
struct RecordBudget {
    std::size_t PerDocumentByte = 8;
    std::size_t Fixed = std::size_t{64} << 20;
};

// What a read does besides filling the record. The defaults read as Unmarshal does.
struct ReadOptions {
    // When not null, receives the key path of every key that names no field
    // and is skipped with its value, in document order ("entities[0].typ",
    // "entites"; keys inside a skipped value are not looked at). The list is
    // replaced by each read, and left empty by a read that fails. Reads that
    // do not ask pay nothing for it.
    std::vector<std::string>* UnknownKeys = nullptr;

    // The most key paths UnknownKeys receives, the first in document order;
    // the unknown keys past them are only counted, into UnknownKeysLeftOut
    // when that is not null (0 when none are left out, and after a read that
    // fails). A caller that reports only so many keys sets this to that
    // number, so that a document of millions of unknown keys does not make
    // a list of them all.
    std::size_t MaxUnknownKeys = std::numeric_limits<std::size_t>::max();
    std::size_t* UnknownKeysLeftOut = nullptr;

    // The most heap the record may take.
    RecordBudget Budget = {};
};

// A reusable reader: its parser and input buffer grow to the largest document
// seen and are kept for the next one.
class Reader {
public:
    Reader();
    // Documents of onePassFrom bytes or more are first read in one pass that
    // builds no tree, which takes about a third of the tree walk's memory;
    // whatever that pass does not take, the tree walk reads again, so both
    // give the same record or the same error. The default reader starts at
    // 16 MB; tests and fuzzing start at 0 to try the one pass on everything.
    explicit Reader(std::size_t onePassFrom);
    ~Reader();
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;

    // How many readable bytes ReadPadded needs after the document's end.
    static constexpr std::size_t Padding = 64;

    // Decodes document into query, which is changed only on success. The
    // document is copied once into the reader's buffer.
    [[nodiscard]] std::expected<void, errors::Error> Read(std::string_view document,
                                                          entity::IncomingQueryJSON& query);
    [[nodiscard]] std::expected<void, errors::Error> Read(std::string_view document, entity::IncomingQueryJSON& query,
                                                          const ReadOptions& options);

    // As Read, without the copy, for a caller whose buffer has at least
    // Padding readable bytes (of any value) after document's last byte.
    [[nodiscard]] std::expected<void, errors::Error> ReadPadded(std::string_view document,
                                                                entity::IncomingQueryJSON& query);
    [[nodiscard]] std::expected<void, errors::Error> ReadPadded(std::string_view document,
                                                                entity::IncomingQueryJSON& query,
                                                                const ReadOptions& options);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes document into query with this thread's reader.
[[nodiscard]] std::expected<void, errors::Error> Unmarshal(std::string_view document,
                                                           entity::IncomingQueryJSON& query);
[[nodiscard]] std::expected<void, errors::Error> Unmarshal(std::string_view document,
                                                           entity::IncomingQueryJSON& query,
                                                           const ReadOptions& options);

}  // namespace query2aql::json
