// The one pass without a tree: simdjson's On-Demand values as a source for
// the record walk.
#include "query2aql/json/detail/onePassRead.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query2aql/json/detail/keyMatch.h"

namespace query2aql::json::detail {
namespace {

// On-Demand values as a source for the record walk (see recordWalk.h): each
// read returns whether it succeeded, and a failure ends the pass.
class OnePassSource {
public:
    using Value = simdjson::ondemand::value;
    using Next = bool;

    explicit OnePassSource(std::size_t budget) : budget_(budget) {}

    template <std::size_t N, typename OnField>
    Next Object(Value value, const KeyTable<N>& keys, unsigned& seen, OnField&& onField) {
        simdjson::ondemand::object members;
        return value.get_object().get(members) == simdjson::SUCCESS && Fields(members, keys, seen, onField);
    }

    template <std::size_t N, typename OnField>
    Next Fields(simdjson::ondemand::object& members, const KeyTable<N>& keys, unsigned& seen, OnField&& onField) {
        for (auto member : members) {
            simdjson::ondemand::field field;
            std::string_view key;
            if (std::move(member).get(field) != simdjson::SUCCESS || !plainKey(field, key)) return false;
            const int index = keys.Match(key);
            if (index < 0 || (seen & Bit(static_cast<std::size_t>(index)))) return false;
            seen |= Bit(static_cast<std::size_t>(index));
            if (!onField(index, field.value())) return false;
        }
        return true;
    }

    template <typename T, typename ReadOne>
    Next List(Value value, std::vector<T>& out, ReadOne&& readOne) {
        simdjson::ondemand::array items;
        std::size_t count = 0;
        // Counting first lets the list be made at its size once.
        if (value.get_array().get(items) != simdjson::SUCCESS || items.count_elements().get(count) != simdjson::SUCCESS ||
            !budget_.SpendList<T>(count))
            return false;
        out.reserve(count);
        for (auto element : items) {
            Value one;
            if (std::move(element).get(one) != simdjson::SUCCESS || !readOne(one, out.emplace_back())) return false;
        }
        return true;
    }

    Next Text(Value value, std::string& out) {
        // A string without escapes is its own bytes between the quotes; taking
        // them from the document spares the parser's copy into its string buffer.
        const std::string_view token = value.raw_json_token();
        if (token.empty() || token.front() != '"') return false;
        std::size_t end = 1;
        while (end < token.size() && token[end] != '"' && token[end] != '\\') ++end;
        std::string_view decoded;
        if (end < token.size() && token[end] == '"') {
            simdjson::ondemand::raw_json_string consumed;
            if (value.get_raw_json_string().get(consumed) != simdjson::SUCCESS) return false;
            decoded = token.substr(1, end - 1);
        } else if (value.get_string().get(decoded) != simdjson::SUCCESS) {
            return false;
        }
        if (!budget_.SpendText(decoded.size())) return false;
        out = std::string(decoded);
        return true;
    }

    Next Integer(Value value, std::int64_t& out) { return value.get_int64().get(out) == simdjson::SUCCESS; }

private:
    // The key of a field as the document writes it, when that is also its
    // value: the bytes up to the closing quote, if no escape comes first. The
    // parser has checked that every string is closed, so the scan ends; it
    // stops early once the key is too long for any field name.
    static bool plainKey(simdjson::ondemand::field& field, std::string_view& key) {
        const char* const start = field.key().raw();
        for (std::size_t i = 0; i <= maxFieldName; ++i) {
            if (start[i] == '"') {
                key = std::string_view(start, i);
                return true;
            }
            if (start[i] == '\\') return false;
        }
        return false;
    }

    HeapBudget budget_;
};

}  // namespace

bool ReadInOnePass(simdjson::ondemand::document& document, std::size_t budget, entity::IncomingQueryJSON& out,
                   Given<entity::IncomingQueryJSON>& given) {
    OnePassSource source(budget);
    simdjson::ondemand::value root;
    if (document.get_value().get(root) != simdjson::SUCCESS) return false;
    if (!RecordWalk(source).Read(root, out, given)) return false;
    // Anything after the top-level object's end makes the document malformed.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

}  // namespace query2aql::json::detail
