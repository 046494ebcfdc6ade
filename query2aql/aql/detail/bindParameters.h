// Bind mode's values: every constraint value written as a parameter
// @value<N> and every collection name as @@collection<N>, and the values
// those parameters stand for written beside the text as a JSON object.
// Internal to the converter.
//
//   std::string query, variables;
//   BindParameters parameters(variables, TextRoom{});
//   Text text(query, 0, parameters);
//   fill<forLine>(text, Collection{"airports"}, Value{"HI", ValueForm::Quoted});
//   text.finish();
//   parameters.finish();
//   // query: "FOR x IN @@collection0 FILTER x.state == @value0"
//   // variables: {"@collection0":"airports","value0":"HI"}
//
// Values are numbered in the order the text reads them, each occurrence its
// own; collections one per distinct name, in the order of first use. A value
// is bound to the JSON value its inline form stands for: a bare number
// literal to that number, digits as written; bare true and false to the
// booleans; anything else to the string its quoted form holds (a pattern with
// its wildcards and doubled backslashes).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "query2aql/aql/detail/aqlText.h"
#include "query2aql/aql/detail/nameList.h"

namespace query2aql::aql::detail {

// A parameter's number, counting up from 0 in decimal. Numbers are handed
// out in order, so each is the one before with its digits carried, kept as
// text rather than converted anew: a number is written twice, in the text
// and in the variables.
class Counter {
public:
    [[nodiscard]] std::string_view text() const { return {digits_.data() + digits_.size() - length_, length_}; }

    void next() {
        std::size_t i = digits_.size() - 1;
        for (; digits_[i] == '9'; --i) digits_[i] = '0';
        ++digits_[i];
        if (digits_.size() - i > length_) length_ = digits_.size() - i;
    }

private:
    static constexpr std::size_t maxDigits = 20;
    std::array<char, maxDigits> digits_ = [] {
        std::array<char, maxDigits> zeros;
        zeros.fill('0');
        return zeros;
    }();
    std::size_t length_ = 1;
};

class BindParameters final : public Values {
public:
    // Where the digits of a collection's number lie in the variables, in
    // its entry's key.
    struct Digits {
        std::size_t offset;
        std::size_t size;
    };
    // Each collection's number, by name.
    using Names = NameList<Digits>;

    // Writes the variables into `variables` (replacing what it held), with
    // room made at once for the variables of a text of `room`. The names'
    // table takes `namesRoom`, of Names::roomFor(room.collections) bytes,
    // or room of its own when that is null.
    BindParameters(std::string& variables, const TextRoom& room, std::byte* namesRoom = nullptr);

    char* value(char* at, const Value& value);
    char* collection(char* at, std::string_view name);

    // Closes the object and cuts the variables to what was written.
    void finish();

private:
    // The next entry: its key, `key` followed by `number`, then its JSON
    // value, which writeJSON(at) writes within `jsonRoom` and returns the end
    // of. Returns where the number was written.
    template <class WriteJSON>
    Digits writeEntry(std::string_view key, std::string_view number, std::size_t jsonRoom, const WriteJSON& writeJSON);

    Buffer variables_;
    Names names_;
    std::size_t values_ = 0;
    Counter valueNumber_;
    Counter collectionNumber_;
};

}  // namespace query2aql::aql::detail
