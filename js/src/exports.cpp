// The functions the WebAssembly module exports to its ES module
// (js/query2aql.js), which copies a document in, converts it and reads the
// result out of the module's memory:
//
//   char* in = query2aql_input(size);        // room for size bytes, or null
//   /* the caller writes the document's UTF-8 bytes at in */
//   const ResultView* out = query2aql_convert(size, bind, compact);
//   /* the caller reads *out and the texts it points at */
//   out = query2aql_pattern(size);           // the document's pattern as JSON, in out->query
//   query2aql_release();                     // after a large document or result
//
// The module runs one conversion at a time: the input, the result and the
// views into it are this file's, kept from one call to the next, so that a
// stream of small documents allocates nothing for them after the first and
// the caller asks for room again only for a larger document. Each conversion
// replaces the last result; query2aql_release lets go of it and of the
// input's room at once, which matters only when they are large.
// Every offset of ResultView is pinned below and read by the same numbers in
// the ES module.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/lint/lint.h"
#include "query2aql/pattern/pattern.h"
#include "query2aql/query2aql.h"

namespace {

using namespace query2aql;

// A text in the module's memory: where it starts and how many bytes it has.
struct TextView {
    std::uint32_t data = 0;
    std::uint32_t size = 0;
};

// What one conversion gave: on success the query and the bound values' JSON
// (empty unless bound), each a text of its own, the warnings and the bound
// values one by one, and each warning's place; on failure the error's
// place. The short texts, each warning's kind, path and message, then each
// bound value's text, or the error's kind, message, path and what was
// expected, are joined in one text with the length of each in UTF-16 units,
// so that the ES module decodes them at once and cuts them apart, and makes
// the bound values' object from them without parsing its JSON again.
struct ResultView {
    std::uint32_t failed;
    TextView query;
    TextView bindVars;
    TextView texts;
    std::uint32_t lengths;  // an array of std::uint32_t, one a text
    std::uint32_t warningCount;
    std::uint32_t hasPosition;
    std::uint32_t offset;
    std::uint32_t line;
    std::uint32_t column;
    std::uint32_t hasIndex;
    double index;  // an int64 read by JavaScript as a number
    std::uint32_t hasCount;
    std::uint32_t count;
    std::uint32_t boundCount;
    std::uint32_t bound;  // an array of BoundEntry, one a bound value
    std::uint32_t places;  // an array of WarningPlace, one a warning
};

// How the ES module takes a bound value's text: a JSON string's contents
// with no escape in them (the value itself) or with some, or a number or a
// boolean as JSON writes it.
enum class BoundForm : std::uint8_t { Text, EscapedText, Bare };

// A bound value beside its text: its key, "value<number>" or
// "@collection<number>", as the number and which of the two, so that the ES
// module makes each key once and reuses it, and how its text is taken.
struct BoundEntry {
    std::uint32_t number;
    BoundForm form;
    std::uint8_t collection;
};

static_assert(offsetof(ResultView, query) == 4 && offsetof(ResultView, bindVars) == 12);
static_assert(offsetof(ResultView, texts) == 20 && offsetof(ResultView, lengths) == 28);
static_assert(offsetof(ResultView, warningCount) == 32 && offsetof(ResultView, hasPosition) == 36);
static_assert(offsetof(ResultView, offset) == 40 && offsetof(ResultView, line) == 44);
static_assert(offsetof(ResultView, column) == 48 && offsetof(ResultView, hasIndex) == 52);
static_assert(offsetof(ResultView, index) == 56 && offsetof(ResultView, hasCount) == 64);
static_assert(offsetof(ResultView, count) == 68 && offsetof(ResultView, boundCount) == 72);
// Where a warning's key stands in the document, when the library placed it:
// the same numbers as an error's place (bytes before it, its line, and its
// column in bytes).
struct WarningPlace {
    std::uint32_t placed;
    std::uint32_t offset;
    std::uint32_t line;
    std::uint32_t column;
};

static_assert(offsetof(ResultView, bound) == 76 && offsetof(ResultView, places) == 80);
static_assert(sizeof(WarningPlace) == 16 && offsetof(WarningPlace, offset) == 4);
static_assert(offsetof(WarningPlace, line) == 8 && offsetof(WarningPlace, column) == 12);
static_assert(sizeof(BoundEntry) == 8 && offsetof(BoundEntry, form) == 4 && offsetof(BoundEntry, collection) == 5);

// Room larger than this is let go on release, so that one large document
// does not keep its room for the small ones after it.
constexpr std::size_t keptInput = std::size_t{1} << 20;

char* input = nullptr;
std::size_t inputCapacity = 0;
std::optional<std::expected<Conversion, errors::Error>> last;
std::string texts;
std::vector<std::uint32_t> lengths;
std::vector<BoundEntry> bound;
std::vector<WarningPlace> places;
ResultView view;

TextView textView(std::string_view text) {
    return {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text.data())),
            static_cast<std::uint32_t>(text.size())};
}

// The length of a UTF-8 text in UTF-16 units: one a character, two for a
// character beyond the 16-bit range (a four-byte one). Warnings and errors
// are mostly ASCII, a byte a unit: eight bytes at a time are passed over
// while none of them has its high bit set.
std::uint32_t utf16Length(std::string_view text) {
    std::uint32_t units = 0;
    std::size_t i = 0;
    for (std::uint64_t word = 0; i + sizeof word <= text.size(); i += sizeof word) {
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & 0x8080'8080'8080'8080) != 0) break;
        units += sizeof word;
    }
    for (const char c : text.substr(i)) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

// Appends a text to the joined ones, with its length in UTF-16 units.
void join(std::string_view text) {
    texts.append(text);
    lengths.push_back(utf16Length(text));
}

// Describes each bound value and joins its text. The converter writes the
// bound values as a flat object, {"value0":"HI","@collection0":"airports",
// "value1":15,...}: its keys need no escapes, and each value is a JSON
// string or a number or boolean that stands bare; a string ends at the first
// double quote that no backslash escapes.
void describeBound(std::string_view json) {
    constexpr std::string_view collectionKey = "@collection";
    constexpr std::string_view valueKey = "value";
    std::size_t at = 1;  // past the opening brace
    while (at + 1 < json.size()) {
        const std::size_t keyEnd = json.find('"', at + 1);
        const std::string_view key = json.substr(at + 1, keyEnd - at - 1);
        BoundEntry entry{.number = 0, .form = BoundForm::Bare, .collection = key.starts_with(collectionKey)};
        const std::string_view digits = key.substr(entry.collection ? collectionKey.size() : valueKey.size());
        std::from_chars(digits.data(), digits.data() + digits.size(), entry.number);
        const std::size_t valueStart = keyEnd + 2;  // past the quote and the colon
        std::size_t valueEnd = valueStart;
        if (json[valueStart] == '"') {
            entry.form = BoundForm::Text;
            for (valueEnd = valueStart + 1; json[valueEnd] != '"'; ++valueEnd) {
                if (json[valueEnd] != '\\') continue;
                entry.form = BoundForm::EscapedText;
                ++valueEnd;
            }
            join(json.substr(valueStart + 1, valueEnd - valueStart - 1));
            ++valueEnd;
        } else {
            valueEnd = json.find_first_of(",}", valueStart);
            join(json.substr(valueStart, valueEnd - valueStart));
        }
        bound.push_back(entry);
        at = valueEnd + 1;  // past the comma, or the closing brace
    }
    view.boundCount = static_cast<std::uint32_t>(bound.size());
    view.bound = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(bound.data()));
}

void describe(const Conversion& conversion) {
    view.query = textView(conversion.Query);
    view.bindVars = textView(conversion.BindVars);
    for (const lint::Warning& warning : conversion.Warnings) {
        join(lint::Name(warning.Kind));
        join(warning.Path);
        join(warning.Message);
        WarningPlace& place = places.emplace_back();
        if (!warning.Position) continue;
        place = {.placed = 1,
                 .offset = static_cast<std::uint32_t>(warning.Position->Offset),
                 .line = static_cast<std::uint32_t>(warning.Position->Line),
                 .column = static_cast<std::uint32_t>(warning.Position->Column)};
    }
    view.warningCount = static_cast<std::uint32_t>(conversion.Warnings.size());
    view.places = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(places.data()));
    if (!conversion.BindVars.empty()) describeBound(conversion.BindVars);
}

void describe(const errors::Error& error) {
    view.failed = 1;
    const errors::Place& place = error.Place();
    join(errors::Name(error.Kind()));
    join(error.Message());
    join(place.Path);
    join(place.Expected);
    if (place.Position) {
        view.hasPosition = 1;
        view.offset = static_cast<std::uint32_t>(place.Position->Offset);
        view.line = static_cast<std::uint32_t>(place.Position->Line);
        view.column = static_cast<std::uint32_t>(place.Position->Column);
    }
    if (place.Index) {
        view.hasIndex = 1;
        view.index = static_cast<double>(*place.Index);
    }
    if (place.Count) {
        view.hasCount = 1;
        view.count = static_cast<std::uint32_t>(*place.Count);
    }
}

// The pattern of a document as a result: its JSON where the query stands,
// with no warnings; or the reader's or the converter's error.
std::expected<Conversion, errors::Error> patternOf(std::string_view document) {
    entity::IncomingQueryJSON record;
    if (auto read = json::Unmarshal(document, record); !read)
        return std::unexpected(PlaceError(std::move(read.error()), document));
    std::expected<pattern::Pattern, errors::Error> made = pattern::MakePattern(record);
    if (!made) return std::unexpected(PlaceError(std::move(made.error()), document));
    Conversion result;
    result.Query = pattern::ToJson(*made);
    return result;
}

// Lets go of the last result before the next is made.
void forgetLast() {
    last.reset();
    view = {};
    texts.clear();
    lengths.clear();
    bound.clear();
    places.clear();
}

// Keeps a result and describes it to the ES module.
const ResultView* keep(std::expected<Conversion, errors::Error> result) {
    last.emplace(std::move(result));
    if (*last)
        describe(**last);
    else
        describe(last->error());
    view.texts = textView(texts);
    view.lengths = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lengths.data()));
    return &view;
}

}  // namespace

extern "C" {

// Room for a document of size bytes, kept for the next call; null when the
// module's memory cannot grow that far.
__attribute__((export_name("query2aql_input"))) char* query2aql_input(std::size_t size) {
    if (size <= inputCapacity && input) return input;
    std::free(input);
    inputCapacity = 0;
    input = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    if (input) inputCapacity = size;
    return input;
}

// Converts the size bytes at the input; bind != 0 gives bind parameters,
// compact != 0 the compact layout.
__attribute__((export_name("query2aql_convert"))) const ResultView* query2aql_convert(std::size_t size, int bind,
                                                                                     int compact) {
    forgetLast();
    // Convert keeps one converter for the module's one thread, so that its
    // reader and its storage serve every call.
    return keep(Convert(std::string_view(input, size), {.Bind = bind != 0, .Compact = compact != 0}));
}

// The pattern of the size bytes at the input, its JSON as the result's query.
__attribute__((export_name("query2aql_pattern"))) const ResultView* query2aql_pattern(std::size_t size) {
    forgetLast();
    return keep(patternOf(std::string_view(input, size)));
}

// Lets go of the last result, whose texts the caller has read, and of room
// larger than a small document needs; the next document asks for room again.
__attribute__((export_name("query2aql_release"))) void query2aql_release() {
    last.reset();
    view = {};
    if (texts.capacity() > keptInput) std::string().swap(texts);
    if (lengths.capacity() * sizeof lengths[0] > keptInput) std::vector<std::uint32_t>().swap(lengths);
    if (bound.capacity() * sizeof bound[0] > keptInput) std::vector<BoundEntry>().swap(bound);
    if (inputCapacity > keptInput) {
        std::free(input);
        input = nullptr;
        inputCapacity = 0;
    }
}

__attribute__((export_name("query2aql_version"))) TextView const* query2aql_version() {
    static const TextView version = textView(Version());
    return &version;
}

}  // extern "C"
