// Converts a record the way a caller would and checks everything a caller
// may rely on; shared by the fuzz targets and the adversarial tests.
//
//   if (auto fault = fuzzkit::CheckConversion(query)) std::puts(fault->c_str());
//
// A refusal carries one of the known messages and leaves the record as it
// was, with no console line written. A success comes only for a record whose
// indices hold, writes -1 into Limit exactly when the record has modifiers
// and nothing else into the record, writes the console line once per
// relation with neither end, gives a text that CheckQueryText accepts, and
// gives the same text again when the record is converted a second time.
// Bind mode refuses the same records but those whose collections clash with
// a variable, changes the record alike, and gives a text and variables that
// CheckBoundQuery holds to the inline text. In both modes the compact layout
// gives the full text compacted (compactCheck.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"
#include "fuzz/bindCheck.h"
#include "fuzz/compactCheck.h"
#include "fuzz/queryTextCheck.h"

namespace fuzzkit {

// The bind conversion of a record that converts inline to inlineText, or that
// inline mode refuses for a collection named like a variable (no inlineText).
inline std::optional<std::string> CheckBindConversion(const query2aql::entity::IncomingQueryJSON& query,
                                                      std::optional<std::string_view> inlineText) {
    const query2aql::aql::Service service = query2aql::aql::NewService([](std::string_view) {});
    query2aql::entity::IncomingQueryJSON record = query;
    const auto bound = service.ConvertQueryBind(record);
    if (!bound) return "bind mode refused a record that inline mode converts: " + bound.error().Message();
    if (auto fault = CheckCompactBindConversion(query, bound)) return fault;
    query2aql::entity::IncomingQueryJSON expected = query;
    if (!query.Modifiers.empty()) expected.Limit = -1;
    if (!SameRecord(record, expected)) return "bind mode changed the record beyond its Limit";
    if (auto fault = CheckBoundQuery(bound->Query, bound->BindVars, inlineText)) return "bind mode: " + *fault;
    if (AllTextValid(query) && !isValidUtf8(bound->BindVars)) return "bind variables of valid texts are no valid UTF-8";
    return std::nullopt;
}

inline std::optional<std::string> CheckConversion(const query2aql::entity::IncomingQueryJSON& query) {
    std::size_t notices = 0;
    bool strangeNotice = false;
    const query2aql::aql::Service service = query2aql::aql::NewService([&](std::string_view line) {
        ++notices;
        strangeNotice = strangeNotice || line != "Relation-only queries are currently not supported";
    });
    query2aql::entity::IncomingQueryJSON record = query;
    const auto text = service.ConvertQuery(record);
    if (strangeNotice) return "an unexpected console line";
    if (auto fault = CheckCompactConversion(query, text)) return fault;
    if (!text) {
        if (!IsKnownRefusal(text.error().Message())) return "an unknown refusal: " + text.error().Message();
        if (!SameRecord(record, query)) return "a refused record was changed";
        if (notices != 0) return "a refused record wrote a console line";
        if (text.error().Kind() == query2aql::errors::Kind::CollectionClash) return CheckBindConversion(query, std::nullopt);
        query2aql::entity::IncomingQueryJSON bindRecord = query;
        const auto bound = service.ConvertQueryBind(bindRecord);
        if (bound || bound.error() != text.error()) return "bind mode did not refuse what inline mode refused";
        if (auto fault = CheckCompactBindConversion(query, bound)) return fault;
        if (!SameRecord(bindRecord, query)) return "a record refused in bind mode was changed";
        return std::nullopt;
    }
    if (!ReferencesHold(query)) return "a record whose indices point nowhere was accepted";
    query2aql::entity::IncomingQueryJSON expected = query;
    if (!query.Modifiers.empty()) expected.Limit = -1;
    if (!SameRecord(record, expected)) return "the conversion changed the record beyond its Limit";
    const auto endless = static_cast<std::size_t>(std::count_if(
        query.Relations.begin(), query.Relations.end(),
        [](const query2aql::entity::QueryRelationStruct& r) { return r.EntityFrom < 0 && r.EntityTo < 0; }));
    if (notices != endless) {
        return "console lines: " + std::to_string(notices) + ", relations with no end: " + std::to_string(endless);
    }
    if (auto fault = CheckQueryText(record, *text)) return fault;

    query2aql::entity::IncomingQueryJSON again = query;
    const auto second = service.ConvertQuery(again);
    if (!second || *second != *text) return "converting the same record twice gave different results";
    return CheckBindConversion(query, *text);
}

}  // namespace fuzzkit
