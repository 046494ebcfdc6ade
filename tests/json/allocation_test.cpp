// A read allocates nothing but what the record holds: no parser, buffer or
// message per document once the reader has seen one of the same size.
#include "query2aql/json/unmarshal.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "query2aql/aql/convertQuery_test.h"
#include "tests/json/recordDump.h"
#include "tests/support/allocations.h"

using namespace query2aql;

namespace {

// Every text of these documents fits in a string's own storage, so the
// record's allocations are its non-empty lists alone.
struct AllocationCase {
    std::string name;
    std::string document;
    long lists;
};

TEST(Allocations, OnlyTheRecordsLists) {
    const AllocationCase cases[] = {
        {"empty object", "{}", 0},
        {"empty lists", std::string(aql::emptyQueryDocument), 0},
        {"two relations", std::string(aql::twoRelationsDocument), 8},
        {"many unknown keys and a modifier",
         R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":[{"k":1}],
            "modifiers":[{"type":"COUNT","selectedType":"entity","id":0,"attributeIndex":-1}]})",
         1},
    };
    json::Reader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        entity::IncomingQueryJSON warm;
        ASSERT_TRUE(reader.Read(c.document, warm).has_value());

        entity::IncomingQueryJSON query;
        const support::AllocationCount count;
        const bool ok = reader.Read(c.document, query).has_value();
        const auto allocations = static_cast<long>(count.Calls());
        EXPECT_TRUE(ok);
        EXPECT_EQ(c.lists, allocations);
    }
}

// A record emptied by hand, its lists clear but keeping their room, is
// filled in place as a new one is, without making its top-level lists again.
TEST(Allocations, AnEmptiedRecordKeepsItsListsRoom) {
    const std::string document(aql::twoRelationsDocument);
    json::Reader reader;
    entity::IncomingQueryJSON fresh;
    ASSERT_TRUE(reader.Read(document, fresh).has_value());
    const long topLevelLists = !fresh.Return.Entities.empty() + !fresh.Return.Relations.empty() +
                               !fresh.Entities.empty() + !fresh.Relations.empty() + !fresh.Modifiers.empty();
    entity::IncomingQueryJSON reused = fresh;
    reused.Return.Entities.clear();
    reused.Return.Relations.clear();
    reused.Entities.clear();
    reused.Relations.clear();
    reused.Modifiers.clear();
    reused.Limit = 0;
    const support::AllocationCount count;
    ASSERT_TRUE(reader.Read(document, reused).has_value());
    const auto allocations = static_cast<long>(count.Calls());
    EXPECT_EQ(jsontest::Dump(reused), jsontest::Dump(fresh));
    EXPECT_EQ(allocations, 8 - topLevelLists);
}

// The paths of unknown keys are written into the strings of the last read's
// paths: once warm, listing them costs no allocation, and a shorter path
// written where a longer one was holds nothing of it.
TEST(Allocations, UnknownKeysReuseTheLastReadsStrings) {
    const std::string longer =
        R"({"entities":[{"type":"a","constraints":[{"attributeMisspeltAtLength":1,"valueMisspeltAtLength":2}]}]})";
    const std::string shorter = R"({"entities":[{"type":"a","typeMisspelt":1,"constraints":[{"valueMisspelt":2}]}]})";
    const std::vector<std::string> longerKeys = {"entities[0].constraints[0].attributeMisspeltAtLength",
                                                 "entities[0].constraints[0].valueMisspeltAtLength"};
    const std::vector<std::string> shorterKeys = {"entities[0].typeMisspelt", "entities[0].constraints[0].valueMisspelt"};
    json::Reader reader;
    std::vector<std::string> keys;
    const json::ReadOptions options{.UnknownKeys = &keys};
    for (int round = 0; round < 2; ++round) {
        for (const auto& [document, want] : {std::pair{&longer, &longerKeys}, std::pair{&shorter, &shorterKeys}}) {
            SCOPED_TRACE(*document);
            entity::IncomingQueryJSON without;
            const support::AllocationCount plain;
            ASSERT_TRUE(reader.Read(*document, without).has_value());
            const auto plainAllocations = plain.Calls();
            entity::IncomingQueryJSON with;
            const support::AllocationCount listing;
            ASSERT_TRUE(reader.Read(*document, with, options).has_value());
            const auto listingAllocations = listing.Calls();
            EXPECT_EQ(keys, *want);
            if (round == 1) {
                EXPECT_EQ(listingAllocations, plainAllocations);
            }
        }
    }
}

// When the room for a text or a list cannot be had, the read fails, by an
// exception or an error, and leaves the caller's record as it was; the
// reader reads the next document as usual.
TEST(Allocations, AFailedAllocationLeavesTheRecord) {
    const std::string longText(100, 'x');
    const std::string document = R"({"limit":9,"entities":[{"type":"a"},{"type":")" + longText + R"("}]})";
    struct Case {
        std::string name;
        std::size_t failingSize;
    };
    const Case cases[] = {
        {"the long text", longText.size() + 1},
        {"the list of entities", 2 * sizeof(entity::QueryEntityStruct)},
    };
    // A zeroed record is filled in place, a record holding fields by way of
    // a second one: both must come back as they were.
    const entity::IncomingQueryJSON starts[] = {
        {},
        {.DatabaseName = "kept", .Limit = 1},
    };
    json::Reader reader;
    for (const auto& c : cases) {
        for (const auto& start : starts) {
            SCOPED_TRACE(c.name);
            entity::IncomingQueryJSON query = start;
            const std::string before = jsontest::Dump(query);
            SCOPED_TRACE(before);
            bool failed = true;
            try {
                const support::FailingAllocations failing(c.failingSize);
                failed = !reader.Read(document, query).has_value();
            } catch (const std::bad_alloc&) {
            }
            EXPECT_TRUE(failed);
            EXPECT_EQ(before, jsontest::Dump(query));

            ASSERT_TRUE(reader.Read(document, query).has_value());
            ASSERT_EQ(2u, query.Entities.size());
            EXPECT_EQ(longText, query.Entities[1].Type);
            EXPECT_EQ(9, query.Limit);
        }
    }
}

}  // namespace
