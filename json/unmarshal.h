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
// left exactly as it was given, so a zeroed record stays zeroed.
//
// Threads: Unmarshal uses one parser and buffer per thread, reused from call
// to call. A Reader owns its own parser and buffer; one Reader must not be
// used by two threads at once.
#pragma once

#include <memory>
#include <expected>
#include <string_view>

#include "entity/queryStruct.h"
#include "errors/error.h"

namespace json {

// A reusable reader: its parser and input buffer grow to the largest document
// seen and are kept for the next one.
class Reader {
public:
    Reader();
    ~Reader();
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;

    // Decodes document into query, which is replaced only on success.
    [[nodiscard]] std::expected<void, errors::Error> Read(std::string_view document,
                                                          entity::IncomingQueryJSON& query);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes document into query with this thread's reader.
[[nodiscard]] std::expected<void, errors::Error> Unmarshal(std::string_view document,
                                                           entity::IncomingQueryJSON& query);

}  // namespace json
