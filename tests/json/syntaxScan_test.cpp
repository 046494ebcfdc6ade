// The place of a syntax error does not depend on the parser's kernel: some
// kernels check every string and byte before the structure and others as
// they go, so they name different faults of one document, but the place is
// always the first fault in the text.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstddef>
#include <string>

#include "query2aql/json/unmarshal.h"

using namespace query2aql;

namespace {

TEST(SyntaxScan, EveryKernelPlacesTheFirstFault) {
    struct Case {
        std::string name;
        std::string document;
        std::size_t offset;
        std::string expected;
    };
    const Case cases[] = {
        {"a missing colon before a string never closed", R"({"a" "b})", 5, "':'"},
        {"a missing comma before bytes that are no UTF-8", "{\"a\":1 \"\xFF\"}", 7, "',' or '}'"},
        {"bytes that are no UTF-8 before a missing comma", "{\"a\":\"\xFF\" 1}", 6, "valid UTF-8"},
        {"a missing comma before a line feed in a string", "{\"a\":[1 2],\"b\":\"x\ny\"}", 8, "',' or ']'"},
        {"a line feed in a string before a missing comma", "{\"a\":\"x\ny\" 1}", 7, "an escape"},
        {"a string never closed, and nothing else", "{\"a\":\"abc", 9, "'\"'"},
        {"bytes that are no UTF-8 where a value should be", "{\"a\":\xFF}", 5, "valid UTF-8"},
        {"a character of two bytes where a value should be", "{\"a\":\xC3\xA9}", 5, "a value"},
    };
    const simdjson::implementation* const active = simdjson::get_active_implementation();
    std::size_t kernels = 0;
    for (const simdjson::implementation* kernel : simdjson::get_available_implementations()) {
        if (!kernel->supported_by_runtime_system()) continue;
        ++kernels;
        SCOPED_TRACE(kernel->name());
        simdjson::get_active_implementation() = kernel;
        json::Reader reader;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            entity::IncomingQueryJSON query;
            const auto status = reader.Read(c.document, query);
            ASSERT_FALSE(status.has_value());
            const errors::Place& place = status.error().Place();
            ASSERT_TRUE(place.Position.has_value()) << status.error().Message();
            EXPECT_EQ(place.Position->Offset, c.offset) << status.error().Message();
            EXPECT_EQ(place.Expected, c.expected);
        }
    }
    simdjson::get_active_implementation() = active;
    EXPECT_GE(kernels, 1u);
}

}  // namespace
