// Checks of the converter's compact layout against the full text: the
// compact text of a record must be the full text rewritten (compactForm.h),
// byte for byte, in either mode, with the same bind variables, and a record
// refused in one layout is refused in the other with the same error.
//
//   if (auto fault = fuzzkit::CheckCompactConversion(query, fullText)) std::puts(fault->c_str());
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/compactForm.h"
#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"

namespace fuzzkit {

// The compact conversion of a record whose full conversion gave `full`:
// the text or the error.
inline std::optional<std::string> CheckCompactConversion(
    const query2aql::entity::IncomingQueryJSON& query,
    const std::expected<std::string, query2aql::errors::Error>& full) {
    const query2aql::aql::Service service = query2aql::aql::NewService();
    query2aql::entity::IncomingQueryJSON record = query;
    const auto compact = service.ConvertQueryCompact(record);
    if (!full) {
        if (compact || compact.error() != full.error()) return "the compact layout did not refuse what the full one refused";
        return std::nullopt;
    }
    if (!compact) return "the compact layout refused a record: " + compact.error().Message();
    if (*compact != CompactForm(*full)) return "the compact text is not the full text compacted: " + *compact;
    return std::nullopt;
}

// The same for bind mode: the compact text, and the same bind variables.
inline std::optional<std::string> CheckCompactBindConversion(
    const query2aql::entity::IncomingQueryJSON& query,
    const std::expected<query2aql::aql::BoundQuery, query2aql::errors::Error>& full) {
    const query2aql::aql::Service service = query2aql::aql::NewService();
    query2aql::entity::IncomingQueryJSON record = query;
    const auto compact = service.ConvertQueryBindCompact(record);
    if (!full) {
        if (compact || compact.error() != full.error())
            return "the compact layout did not refuse in bind mode what the full one refused";
        return std::nullopt;
    }
    if (!compact) return "the compact layout refused a record in bind mode: " + compact.error().Message();
    if (compact->Query != CompactForm(full->Query))
        return "the compact bind text is not the full one compacted: " + compact->Query;
    if (compact->BindVars != full->BindVars) return "the compact layout changed the bind variables";
    return std::nullopt;
}

}  // namespace fuzzkit
