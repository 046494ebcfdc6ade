/*
 * Builds JSON query documents as text, appending piece by piece to one string instead of going
 * through a JSON writer, so commas and brackets are the business of each loop. The chain and wide
 * documents follow from their size alone, and a document of a given byte size is a chain whose
 * length is estimated and then grown. Warning documents take their shape from a pseudo-random
 * sequence seeded with their number, so the order of the draws is part of the result. The case
 * documents are not generated: they are copied from the test references and put on one line each.
 */
#include "bench/documents.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include <fmt/format.h>
#include <simdjson.h>

#include "tests/support/references.h"

namespace bench {
namespace {

// Appends the numbers 0 to count - 1 as a JSON list.
void appendIndices(std::string& out, std::size_t count) {
    // A count of 0 gives "[]" and a count of 3 gives "[0,1,2]".
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) out += ',';
        fmt::format_to(std::back_inserter(out), "{}", i);
    }
    out += ']';
}

// One of the kinds of constraint, chosen by i.
void appendConstraint(std::string& out, std::size_t i) {
    // These are fmt format strings: doubled braces come out as single ones, and the one {} in each
    // takes i. The backslashes in the "Port" form reach the output, where they escape the quotes
    // inside the JSON string.
    static constexpr std::string_view forms[] = {
        R"({{"attribute":"city","value":"City {}","dataType":"string","matchType":"exact"}})",
        R"({{"attribute":"population","value":"{}","dataType":"int","matchType":"GT"}})",
        R"({{"attribute":"name","value":"Port \"{}\"","dataType":"string","matchType":"contains"}})",
        R"({{"attribute":"address.zip","value":"{}","dataType":"int","matchType":"LET"}})",
        R"({{"attribute":"in","value":"x{}","dataType":"int","matchType":"NEQ"}})",
        R"({{"attribute":"the state","value":"HI {}","dataType":"string","matchType":"excludes"}})",
    };
    // The form is picked at run time, so fmt cannot check it while compiling; a form with a second
    // {} would throw here. For i = 8, 8 % 6 = 2 picks the "Port" form with 8 in it.
    fmt::format_to(std::back_inserter(out), fmt::runtime(forms[i % std::size(forms)]), i);
}

// The choices that make one warning document: a splitmix64 sequence seeded
// with the document's number, so that neighbouring documents differ in
// every choice and a document never changes.
class Choices {
public:
    explicit Choices(std::uint64_t seed) : state_(seed) {}

    // A number below n.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // Uses up one draw whatever the answer. As in Below, n must not be 0, since it is a divisor.
    bool OneIn(std::size_t n) { return Below(n) == 0; }

private:
    // Only the addition changes state_; the mixing works on the copy z. Unsigned arithmetic wraps,
    // so overflow is well defined here.
    std::uint64_t next() {
        std::uint64_t z = state_ += 0x9e3779b97f4a7c15;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }

    std::uint64_t state_;
};

// A constraint of a warning document; all but the first two forms warn,
// the third twice (an unknown data type, and a match type it does not have).
void appendWarningConstraint(std::string& out, Choices& choices, std::size_t i) {
    static constexpr std::string_view forms[] = {
        R"({{"attribute":"city","value":"City {}","dataType":"string","matchType":"exact"}})",
        R"({{"attribute":"zip","value":"0{}","dataType":"number","matchType":"GET"}})",
        R"({{"attribute":"price","value":"{}.5","dataType":"float","matchType":"GT"}})",
        R"({{"attribute":"name","value":"Port {}","dataType":"string","matchType":"like"}})",
        R"({{"attribute":"population","value":"about {}","dataType":"int","matchType":"GT"}})",
        R"({{"attribute":"Day","valu":"{}","value":"7","dataType":"int","matchType":"EQ"}})",
        R"({{"attribute":"state","value":"H{}","dataType":"string","matchType":"LT"}})",
    };
    // The draw picks the form, while i only fills in its value, so equal values of i can still
    // give different constraints.
    fmt::format_to(std::back_inserter(out), fmt::runtime(forms[choices.Below(std::size(forms))]), i);
}

}  // namespace

std::string ChainDocument(std::size_t k) {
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
        // The arguments fill the placeholders in order. With k = 4, relation 3 goes from 3 to 0,
        // has a maximum depth of 1 + 3 % 3 = 1, Day 3 and Carrier C3. With k = 1 the single
        // relation joins entity 0 to itself.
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
    // Appended as it stands, not through fmt, so its braces are single.
    std::string out = R"({"return":{"entities":[0],"relations":[]},"entities":[{"type":"airports","constraints":[)";
    for (std::size_t i = 0; i < k; ++i) {
        if (i != 0) out += ',';
        appendConstraint(out, i);
    }
    out += R"(]}],"relations":[],"limit":5000})";
    return out;
}

std::string WarningLine(std::size_t i) {
    // Every choice below draws from this one sequence. Adding, removing or reordering a draw
    // changes all later choices, and so the documents that a given i stands for.
    Choices choices(i);
    const std::size_t entities = 2 + choices.Below(3);
    const std::size_t relations = 1 + choices.Below(2);
    const bool refused = choices.OneIn(20);

    std::string out = "{";
    if (choices.OneIn(3)) out += R"("databseName":"travel",)";
    out += R"("return":{"entities":)";
    // A refused document lists one index too many: with 3 entities it returns [0,1,2,3], though
    // the last entity is 3 - 1 = 2.
    appendIndices(out, entities + (refused ? 1 : 0));
    out += R"(,"relations":)";
    appendIndices(out, relations);
    out += R"(},"entities":[)";
    for (std::size_t e = 0; e < entities; ++e) {
        if (e != 0) out += ',';
        fmt::format_to(std::back_inserter(out), R"({{"type":"airports{}",)", e);
        if (choices.OneIn(4)) out += R"("note":"checked by hand",)";
        out += R"("constraints":[)";
        const std::size_t constraints = 1 + choices.Below(3);
        for (std::size_t c = 0; c < constraints; ++c) {
            if (c != 0) out += ',';
            appendWarningConstraint(out, choices, i + c);
        }
        out += "]}";
    }
    out += R"(],"relations":[)";
    for (std::size_t r = 0; r < relations; ++r) {
        if (r != 0) out += ',';
        // Mostly a traversal between two entities; now and then one whose
        // depth no path meets, or a second relation without ends (the first
        // keeps its ends, which the modifiers' aggregate runs over).
        static constexpr std::string_view depths[] = {R"({"min":1,"max":3})", R"({"min":1,"max":3})",
                                                      R"({"min":3,"max":1})", R"({"min":-1,"max":2})"};
        // The first relation short-circuits and takes no draw; only the second one spends a draw
        // on whether it has ends.
        const bool ends = r == 0 || !choices.OneIn(3);
        // Signed, so that a missing end is printed as -1 and not as a huge unsigned number.
        const long long from = ends ? static_cast<long long>(r % entities) : -1;
        // There are at least two entities, so the two ends always differ: with 2 entities,
        // relation 1 goes from 1 back to 0.
        const long long to = ends ? static_cast<long long>((r + 1) % entities) : -1;
        // The depth is passed as an argument, not as part of the format, so its single braces are
        // copied unchanged. It is drawn for a relation without ends too.
        fmt::format_to(std::back_inserter(out), R"({{"type":"flights","entityFrom":{},"entityTo":{},"depth":{},)", from,
                       to, depths[choices.Below(std::size(depths))]);
        out += R"("constraints":[)";
        appendWarningConstraint(out, choices, i + r);
        out += "]}";
    }
    out += ']';
    if (choices.OneIn(8)) {
        out += R"(,"modifiers":[{"type":"COUNT","selectedType":"entity","selectedTypeId":0,"attributeIndex":-1},)"
               R"({"type":"SUM","selectedType":"entity","selectedTypeId":0,"attributeIndex":0}])";
    }
    // An absent limit and a negative one warn wherever a traversal is left.
    static constexpr std::string_view limits[] = {R"(,"limit":5000)", R"(,"limit":5000)", "", R"(,"limit":-5)"};
    // The limit of 5000 is listed twice to give it two chances in four.
    out += limits[choices.Below(std::size(limits))];
    out += '}';
    return out;
}

std::string DocumentOfSize(std::size_t bytes) {
    constexpr std::size_t sample = 1000;
    // Average bytes per link, measured on a sample chain, with the fixed text around the links
    // spread over them.
    const std::size_t perLink = ChainDocument(sample).size() / sample;
    // A size smaller than one link would divide to 0, and a chain needs at least one link.
    std::size_t k = std::max<std::size_t>(1, bytes / perLink);
    // The estimate can fall short, as the division rounds down and numbers vary in length. The
    // loop then rebuilds the whole chain with about one per cent more links; the added 1 keeps
    // short chains growing, so 50 becomes 51 and 1000 becomes 1011.
    std::string document = ChainDocument(k);
    while (document.size() < bytes) document = ChainDocument(k += k / 100 + 1);
    return document;
}

std::vector<std::string> CaseLines() {
    std::vector<std::string> lines;
    for (const support::Reference& reference : support::References()) {
        const std::string_view document = reference.Document;
        // Minified text is never longer than its source, so a buffer of the document's size is
        // enough.
        std::string line(document.size(), '\0');
        std::size_t length = 0;
        // Minifying only drops blanks between tokens; a document it refuses stays as it is.
        if (simdjson::minify(document.data(), document.size(), line.data(), length) == simdjson::SUCCESS) {
            // Cuts off the unused tail of the buffer, which would otherwise leave null characters
            // in the line.
            line.resize(length);
        } else {
            // Replaces whatever the failed attempt left in the buffer. Line feeds become blanks,
            // because one left in would split the document over two lines.
            line = document;
            std::replace(line.begin(), line.end(), '\n', ' ');
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace bench
