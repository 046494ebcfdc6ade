// The compact layout is the full text compacted, byte for byte: every piece
// alone, the built-in documents, and records generated from names and values
// full of white space, quotes, escapes, control characters and line breaks,
// in both modes (the checks are the fuzz checkers', compactCheck.h).
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "fuzz/compactCheck.h"
#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/queryConverter.h"
#include "query2aql/json/unmarshal.h"
#include "tests/support/references.h"

namespace query2aql::aql {
namespace {

using detail::Layout;
using testing::Written;

// Texts for names and values: plain, reserved, empty, and each kind of byte
// that a literal quotes, escapes or, compact, writes as an escape.
constexpr auto awkward = std::to_array<std::string_view>({
    "airports", "FILTER", "", "_", "a.b", "a..b", "1x", "my airports", "a\tb", "a\nb", "\r\n", " lead", "trail ",
    "a`b", "a\\b", "a\"b", "a'b", "\\", "\\\"", "\\\n", "`\n`", "\x01", "\x7f", "x\x1f", "\xc2\x85", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xc2", "\xe2\x80", "\xe2\x80\xa8\\", "caf\xc3\xa9", "12", "-3.5", "true", "%_%", "a.\nb",
    "x\x00y"});

std::string text(std::string_view view) { return std::string(view); }

TEST(CompactLayout, EachPieceIsItsFullFormCompacted) {
    for (const std::string_view raw : awkward) {
        const std::string s = text(raw);
        SCOPED_TRACE(::testing::PrintToString(s));
        const auto check = [&](const auto& piece, std::size_t bound) {
            const std::string full = Written(piece);
            EXPECT_EQ(Written<Layout::Compact>(piece, bound), fuzzkit::CompactForm(full)) << full;
        };
        check(detail::Name{s}, detail::nameBound(s, Layout::Compact));
        check(detail::Attribute{s}, detail::nameBound(s, Layout::Compact));
        check(detail::Collection{s}, detail::nameBound(s, Layout::Compact));
        for (const detail::ValueForm form :
             {detail::ValueForm::Quoted, detail::ValueForm::Pattern, detail::ValueForm::Bare}) {
            check(detail::Value{s, form}, detail::valueBound(s, Layout::Compact));
        }
    }
}

// Templates that begin or end in white space, or hold nothing else, join
// their runs with their neighbours', and none is left at either end.
constexpr detail::Template breakOnly{"\n"};
constexpr detail::Template blanksOnly{"  "};
constexpr detail::Template framed{"\t( % )\n"};
constexpr detail::Template bare{"a%b"};

TEST(CompactLayout, RunsJoinAcrossTemplates) {
    const auto check = [](std::string_view label, const auto& write) {
        const std::string full = Written(write);
        EXPECT_EQ(Written<Layout::Compact>(write), fuzzkit::CompactForm(full)) << label;
    };
    check("space only", [](auto& t) { detail::fill<breakOnly>(t); });
    check("break, then blanks, between tokens", [](auto& t) {
        detail::fill<bare>(t, 'x');
        detail::fill<breakOnly>(t);
        detail::fill<blanksOnly>(t);
        detail::fill<bare>(t, 'y');
    });
    check("blanks alone keep their count", [](auto& t) {
        detail::fill<bare>(t, 'x');
        detail::fill<blanksOnly>(t);
        detail::fill<blanksOnly>(t);
        detail::fill<bare>(t, 'y');
    });
    check("framed at both ends", [](auto& t) {
        detail::fill<blanksOnly>(t);
        detail::fill<framed>(t, 'x');
        detail::fill<framed>(t, std::string_view("y z"));
        detail::fill<breakOnly>(t);
    });
}

TEST(CompactLayout, TheBuiltInDocumentsInBothModes) {
    const Service service = NewService();
    for (const support::Reference& reference : support::References()) {
        entity::IncomingQueryJSON record;
        if (!json::Unmarshal(reference.Document, record)) continue;
        entity::IncomingQueryJSON copy = record;
        EXPECT_EQ(fuzzkit::CheckCompactConversion(record, service.ConvertQuery(copy)), std::nullopt)
            << reference.Name;
        copy = record;
        EXPECT_EQ(fuzzkit::CheckCompactBindConversion(record, service.ConvertQueryBind(copy)), std::nullopt)
            << reference.Name;
    }
}

// Records of every shape the converter writes: node and traversal blocks in
// both directions, WITH lines, limits, aggregates of each form, and indices
// that point nowhere, with the awkward texts in every name and value.
class Records {
public:
    explicit Records(std::uint32_t seed) : random_(seed) {}

    entity::IncomingQueryJSON next() {
        const std::size_t entities = pick(5);
        const std::size_t relations = pick(5);
        entity::IncomingQueryJSON record;
        for (std::size_t i = 0; i < entities; ++i) record.Entities.push_back(testing::Entity(name(), constraints()));
        for (std::size_t i = 0; i < relations; ++i) {
            record.Relations.push_back(testing::Relation(name(), index(entities), index(entities), depth(), depth(),
                                                         constraints()));
        }
        for (std::size_t i = pick(4); i > 0; --i) record.Return.Entities.push_back(index(entities));
        for (std::size_t i = pick(3); i > 0; --i) record.Return.Relations.push_back(index(relations));
        record.Limit = pick(3) == 0 ? -1 : depth();
        if (pick(3) == 0) {
            record.Modifiers.push_back(testing::Modifier(pick(2) == 0 ? "COUNT" : name(),
                                                         pick(2) == 0 ? "entity" : "relation",
                                                         index(std::max(entities, relations)), index(3)));
        }
        return record;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random_); }
    // Mostly in range, sometimes just outside it.
    std::int64_t index(std::size_t size) {
        return static_cast<std::int64_t>(pick(size + 1)) - (pick(4) == 0 ? 1 : 0);
    }
    std::int64_t depth() { return static_cast<std::int64_t>(pick(12)) - 1; }
    std::string name() {
        std::string s = text(awkward[pick(awkward.size() - 1)]);
        if (pick(2) == 0) s += awkward[pick(awkward.size() - 1)];
        return s;
    }
    std::vector<entity::QueryConstraintStruct> constraints() {
        static constexpr auto dataTypes = std::to_array<std::string_view>({"string", "text", "int", "number", "bool"});
        static constexpr auto matchTypes = std::to_array<std::string_view>(
            {"exact", "NEQ", "contains", "excludes", "GT", "LT", "GET", "LET", "EQ"});
        std::vector<entity::QueryConstraintStruct> list;
        for (std::size_t i = pick(3); i > 0; --i) {
            list.push_back(testing::Constraint(name(), name(), text(dataTypes[pick(dataTypes.size() - 1)]),
                                               text(matchTypes[pick(matchTypes.size() - 1)])));
        }
        return list;
    }

    std::mt19937 random_;
};

TEST(CompactLayout, GeneratedRecordsInBothModes) {
    const Service service = NewService();
    Records records(2027);
    for (int i = 0; i < 4000; ++i) {
        const entity::IncomingQueryJSON record = records.next();
        entity::IncomingQueryJSON copy = record;
        const auto full = service.ConvertQuery(copy);
        ASSERT_EQ(fuzzkit::CheckCompactConversion(record, full), std::nullopt) << i << ": " << full.value_or("");
        copy = record;
        ASSERT_EQ(fuzzkit::CheckCompactBindConversion(record, service.ConvertQueryBind(copy)), std::nullopt) << i;
    }
}

}  // namespace
}  // namespace query2aql::aql
