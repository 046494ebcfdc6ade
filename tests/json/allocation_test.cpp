// A read allocates nothing but what the record holds: no parser, buffer or
// message per document once the reader has seen one of the same size.
#include "query2aql/json/unmarshal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/json/recordDump.h"

using namespace query2aql;

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
// An allocation of exactly this many bytes fails, when not zero.
std::atomic<std::size_t> failingSize{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (size != 0 && size == failingSize.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
        {"empty lists", R"({"return":{"entities":[],"relations":[]},"entities":[],"relations":[],"limit":5000})", 0},
        {"two relations",
         R"({"return":{"entities":[0,1,2],"relations":[0,1]},
            "entities":[{"type":"airports","constraints":[{"attribute":"city","value":"New York","dataType":"string","matchType":"exact"}]},
                        {"type":"airports","constraints":[{"attribute":"city","value":"San Francisco","dataType":"string","matchType":"exact"}]},
                        {"type":"airports","constraints":[{"attribute":"state","value":"HI","dataType":"string","matchType":"exact"}]}],
            "relations":[{"type":"flights","depth":{"min":1,"max":3},"entityFrom":2,"entityTo":1,
                          "constraints":[{"attribute":"Day","value":"15","dataType":"int","matchType":"EQ"}]},
                         {"type":"flights","depth":{"min":1,"max":1},"entityFrom":0,"entityTo":-1,"constraints":[]}],
            "limit":5000})",
         8},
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
        allocations = 0;
        counting = true;
        const bool ok = reader.Read(c.document, query).has_value();
        counting = false;
        EXPECT_TRUE(ok);
        EXPECT_EQ(c.lists, allocations.load());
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
            failingSize = c.failingSize;
            bool failed = true;
            try {
                failed = !reader.Read(document, query).has_value();
            } catch (const std::bad_alloc&) {
            }
            failingSize = 0;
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
