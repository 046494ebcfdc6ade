/*
 * Builds JSON query texts by appending to a single string, and turns the reference documents into
 * single lines. The chain and the wide document both draw their constraints from one rotating set
 * of forms, so the index alone decides the content and equal arguments give equal bytes. The sized
 * document is a chain whose link count is estimated from a sample and then raised until the text
 * is long enough.
 */
#include "bench/documents.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <fmt/format.h>
#include <simdjson.h>

#include "tests/support/references.h"

namespace bench {
namespace {

// Appends the numbers 0 to count - 1 as a JSON list.
void appendIndices(std::string& out, std::size_t count) {
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) out += ',';
        fmt::format_to(std::back_inserter(out), "{}", i);
    }
    out += ']';
}

// One of the kinds of constraint, chosen by i.
void appendConstraint(std::string& out, std::size_t i) {
    // These are format strings: doubled braces come out as single ones, and the lone {} takes the
    // index. In a raw string the backslash before a quote stays, so the JSON holds an escaped
    // quote.
    static constexpr std::string_view forms[] = {
        R"({{"attribute":"city","value":"City {}","dataType":"string","matchType":"exact"}})",
        R"({{"attribute":"population","value":"{}","dataType":"int","matchType":"GT"}})",
        R"({{"attribute":"name","value":"Port \"{}\"","dataType":"string","matchType":"contains"}})",
        R"({{"attribute":"address.zip","value":"{}","dataType":"int","matchType":"LET"}})",
        R"({{"attribute":"in","value":"x{}","dataType":"int","matchType":"NEQ"}})",
        R"({{"attribute":"the state","value":"HI {}","dataType":"string","matchType":"excludes"}})",
    };
    // The form is picked at run time, so fmt checks it only when it is used. For i = 7, 7 % 6 = 1
    // gives the population form with the value "7".
    fmt::format_to(std::back_inserter(out), fmt::runtime(forms[i % std::size(forms)]), i);
}

}  // namespace

std::string ChainDocument(std::size_t k) {
    // Text appended with += has single braces; only the pieces that pass through fmt::format_to
    // double them.
    std::string out = R"({"return":{"entities":)";
    appendIndices(out, k);
    out += R"(,"relations":)";
    appendIndices(out, k);
    out += R"(},"entities":[)";
    for (std::size_t i = 0; i < k; ++i) {
        if (i != 0) out += ',';
        fmt::format_to(std::back_inserter(out), R"({{"type":"airports{}","constraints":[)", i);
        appendConstraint(out, i);
        out += "]}";
    }
    out += R"(],"relations":[)";
    for (std::size_t i = 0; i < k; ++i) {
        if (i != 0) out += ',';
        // With k = 3, relation 2 runs from entity 2 back to entity 0, has a depth of 1 to 3 and
        // asks for Day 2. With k = 1 the only relation joins entity 0 to itself. The maximum depth
        // cycles through 1 to 3 and Day through 0 to 30.
        fmt::format_to(std::back_inserter(out),
                       R"({{"type":"flights","entityFrom":{},"entityTo":{},"depth":{{"min":1,"max":{}}},)"
                       R"("constraints":[{{"attribute":"Day","value":"{}","dataType":"int","matchType":"EQ"}},)"
                       R"({{"attribute":"Carrier","value":"C{}","dataType":"string","matchType":"NEQ"}}]}})",
                       i, (i + 1) % k, 1 + i % 3, i % 31, i);
    }
    out += R"(],"limit":5000})";
    return out;
}

std::string WideDocument(std::size_t k) {
    std::string out = R"({"return":{"entities":[0],"relations":[]},"entities":[{"type":"airports","constraints":[)";
    for (std::size_t i = 0; i < k; ++i) {
        if (i != 0) out += ',';
        appendConstraint(out, i);
    }
    out += R"(]}],"relations":[],"limit":5000})";
    return out;
}

std::string DocumentOfSize(std::size_t bytes) {
    constexpr std::size_t sample = 1000;
    const std::size_t perLink = ChainDocument(sample).size() / sample;
    std::size_t k = std::max<std::size_t>(1, bytes / perLink);
    // The estimate can fall short, since links grow longer as their indices gain digits. Each
    // retry adds one percent plus one link, 5000 to 5051 for example; the plus one keeps k growing
    // below 100.
    std::string document = ChainDocument(k);
    while (document.size() < bytes) document = ChainDocument(k += k / 100 + 1);
    return document;
}

std::vector<std::string> CaseLines() {
    std::vector<std::string> lines;
    for (const support::Reference& reference : support::References()) {
        const std::string_view document = reference.Document;
        // Minified text is never longer than its source, so a buffer of the source's size is
        // enough; the resize below cuts off the unused tail.
        std::string line(document.size(), '\0');
        std::size_t length = 0;
        // Minifying only drops blanks between tokens; a document it refuses stays as it is.
        if (simdjson::minify(document.data(), document.size(), line.data(), length) == simdjson::SUCCESS) {
            line.resize(length);
        } else {
            line = document;
            std::replace(line.begin(), line.end(), '\n', ' ');
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace bench
