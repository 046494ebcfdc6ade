// Fuzz target: the reader on arbitrary bytes. Every read either fills the
// record or fails with a one-line message and leaves the record exactly as it
// was given, whether that was zeroed or full. A syntax error has its place in
// the document, and the scan that finds places finds no break in a document
// that was read. Reading with the copy and without it agree, and so do a
// reader that tries its one pass without a tree on every document (by default
// only huge documents take it) and a read that collects the paths of unknown
// keys. A record that was read converts without fault (see CheckConversion).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "fuzz/conversionCheck.h"
#include "fuzz/fuzzFail.h"
#include "fuzz/queryTextCheck.h"
#include "query2aql/json/detail/syntaxScan.h"
#include "query2aql/json/unmarshal.h"

using namespace query2aql;

namespace {

// A record with something in every field, to see that a failed read leaves
// it alone.
entity::IncomingQueryJSON fullRecord() {
    entity::IncomingQueryJSON q;
    q.DatabaseName = "db";
    q.Return = {{0}, {0}};
    q.Entities = {{"airports", {{"city", "Paris", "string", "EQ"}}}};
    q.Relations = {{"flights", 0, -1, {1, 3}, {{"Day", "15", "int", "GT"}}}};
    q.Limit = 7;
    q.Modifiers = {{"COUNT", "entity", 0, -1}};
    return q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static json::Reader reader;
    static json::Reader onePassReader(0);
    static const entity::IncomingQueryJSON full = fullRecord();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    entity::IncomingQueryJSON zeroed;
    const auto status = reader.Read(input, zeroed);

    entity::IncomingQueryJSON given = full;
    std::vector<char> padded(size + json::Reader::Padding, '\x7f');
    if (size != 0) std::memcpy(padded.data(), data, size);
    const auto paddedStatus = reader.ReadPadded(std::string_view(padded.data(), size), given);

    if (status.has_value() != paddedStatus.has_value()) fuzzkit::Fail("Read and ReadPadded disagree", input);

    entity::IncomingQueryJSON onePass;
    const auto onePassStatus = onePassReader.Read(input, onePass);
    if (status.has_value() != onePassStatus.has_value())
        fuzzkit::Fail("the one pass and the tree walk disagree on the verdict", input);
    if (!status && status.error().Message() != onePassStatus.error().Message())
        fuzzkit::Fail("the one pass and the tree walk give other messages", input);
    if (status && !fuzzkit::SameRecord(onePass, zeroed))
        fuzzkit::Fail("the one pass and the tree walk give other records", input);
    // Collecting the paths of unknown keys changes nothing else about a read.
    std::vector<std::string> unknownKeys;
    entity::IncomingQueryJSON collected;
    const auto collectedStatus = reader.Read(input, collected, {.UnknownKeys = &unknownKeys});
    if (status.has_value() != collectedStatus.has_value() ||
        (!status && status.error().Message() != collectedStatus.error().Message()) ||
        (status && !fuzzkit::SameRecord(collected, zeroed)) || (!status && !unknownKeys.empty()))
        fuzzkit::Fail("collecting unknown keys changed the read", input);
    for (const std::string& key : unknownKeys) {
        if (key.empty() || key.find('\n') != std::string::npos)
            fuzzkit::Fail("an unknown key's path that is empty or of more than one line", input);
    }
    // A most on the list keeps its first paths and counts the others.
    const std::size_t most = size % 3;
    std::vector<std::string> firstKeys;
    std::size_t leftOut = 0;
    entity::IncomingQueryJSON capped;
    (void)reader.Read(input, capped, {.UnknownKeys = &firstKeys, .MaxUnknownKeys = most, .UnknownKeysLeftOut = &leftOut});
    const std::size_t listed = std::min(most, unknownKeys.size());
    if (!std::equal(firstKeys.begin(), firstKeys.end(), unknownKeys.begin(), unknownKeys.begin() + listed) ||
        firstKeys.size() != listed || leftOut != unknownKeys.size() - listed)
        fuzzkit::Fail("a most on the unknown keys listed other paths than the first, or miscounted the rest", input);

    if (!status) {
        const std::string& message = status.error().Message();
        if (message.empty() || message.find('\n') != std::string::npos)
            fuzzkit::Fail("an error message that is empty or of more than one line", input);
        const errors::Kind kind = status.error().Kind();
        const auto& position = status.error().Place().Position;
        // A document of blanks alone is missing as a whole, and breaks at no place.
        const bool missing = message == "empty document";
        if ((kind == errors::Kind::Syntax || kind == errors::Kind::Depth) && !position && !missing)
            fuzzkit::Fail("the scan finds no place for the parser's error", input);
        if (missing && position) fuzzkit::Fail("a place for a document of blanks alone", input);
        if (position && position->Offset > size) fuzzkit::Fail("a place beyond the document's end", input);
        if (message != paddedStatus.error().Message()) fuzzkit::Fail("Read and ReadPadded give other messages", input);
        if (!fuzzkit::SameRecord(zeroed, entity::IncomingQueryJSON{}))
            fuzzkit::Fail("a failed read changed a zeroed record", input);
        if (!fuzzkit::SameRecord(given, full)) fuzzkit::Fail("a failed read changed a full record", input);
        return 0;
    }

    // The same document read into a zeroed record once more, after a read of
    // another document by the same reader, gives the same record.
    entity::IncomingQueryJSON again;
    if (!reader.Read(input, again) || !fuzzkit::SameRecord(again, zeroed))
        fuzzkit::Fail("reading the same document twice gave different records", input);

    if (json::detail::FindSyntaxBreak(input, simdjson::TAPE_ERROR))
        fuzzkit::Fail("the scan finds a break in a document that the parser took", input);

    if (auto fault = fuzzkit::CheckConversion(zeroed)) fuzzkit::Fail(*fault, input);
    return 0;
}
