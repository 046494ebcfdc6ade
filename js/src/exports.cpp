// The functions the WebAssembly module exports to its ES module
// (js/query2aql.js), which copies a document in, converts it and reads the
// result out of the module's memory:
//
//   char* in = query2aql_input(size);        // room for size bytes, or null
//   /* the caller writes the document's UTF-8 bytes at in */
//   const ResultView* out = query2aql_convert(size, bindFlag);
//   /* the caller reads *out and the texts it points at */
//   query2aql_release();                     // lets go of the result
//
// The module runs one conversion at a time: the input, the result and the
// views into it are this file's, kept from one call to the next, so that a
// stream of small documents allocates nothing for them after the first.
// Every offset of ResultView is pinned below and read by the same numbers in
// the ES module.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "query2aql/errors/error.h"
#include "query2aql/lint/lint.h"
#include "query2aql/query2aql.h"

namespace {

using namespace query2aql;

// A text in the module's memory: where it starts and how many bytes it has.
struct TextView {
    std::uint32_t data = 0;
    std::uint32_t size = 0;
};

struct WarningView {
    TextView kind;
    TextView path;
    TextView message;
};

// What one conversion gave. On success, query and bindVars (empty unless
// bound) and the warnings; on failure, the error's kind, message and place.
struct ResultView {
    std::uint32_t failed;
    TextView query;
    TextView bindVars;
    std::uint32_t warnings;  // a WarningView array
    std::uint32_t warningCount;
    TextView kind;
    TextView message;
    TextView path;
    TextView expected;
    std::uint32_t hasPosition;
    std::uint32_t offset;
    std::uint32_t line;
    std::uint32_t column;
    std::uint32_t hasIndex;
    double index;  // an int64 read by JavaScript as a number
    std::uint32_t hasCount;
    std::uint32_t count;
};

static_assert(offsetof(ResultView, query) == 4 && offsetof(ResultView, bindVars) == 12);
static_assert(offsetof(ResultView, warnings) == 20 && offsetof(ResultView, warningCount) == 24);
static_assert(offsetof(ResultView, kind) == 28 && offsetof(ResultView, message) == 36);
static_assert(offsetof(ResultView, path) == 44 && offsetof(ResultView, expected) == 52);
static_assert(offsetof(ResultView, hasPosition) == 60 && offsetof(ResultView, offset) == 64);
static_assert(offsetof(ResultView, line) == 68 && offsetof(ResultView, column) == 72);
static_assert(offsetof(ResultView, hasIndex) == 76 && offsetof(ResultView, index) == 80);
static_assert(offsetof(ResultView, hasCount) == 88 && offsetof(ResultView, count) == 92);
static_assert(sizeof(WarningView) == 24);

// An input buffer larger than this is let go after its conversion, so that
// one large document does not keep its room for the small ones after it.
constexpr std::size_t keptInput = std::size_t{1} << 20;

char* input = nullptr;
std::size_t inputCapacity = 0;
std::optional<std::expected<Conversion, errors::Error>> last;
std::vector<WarningView> warningViews;
ResultView view;

TextView textView(std::string_view text) {
    return {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text.data())),
            static_cast<std::uint32_t>(text.size())};
}

void describe(const Conversion& conversion) {
    view.query = textView(conversion.Query);
    view.bindVars = textView(conversion.BindVars);
    warningViews.clear();
    for (const lint::Warning& warning : conversion.Warnings)
        warningViews.push_back({textView(lint::Name(warning.Kind)), textView(warning.Path), textView(warning.Message)});
    view.warnings = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(warningViews.data()));
    view.warningCount = static_cast<std::uint32_t>(warningViews.size());
}

void describe(const errors::Error& error) {
    view.failed = 1;
    view.kind = textView(errors::Name(error.Kind()));
    view.message = textView(error.Message());
    const errors::Place& place = error.Place();
    view.path = textView(place.Path);
    view.expected = textView(place.Expected);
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

// Converts the size bytes at the input; bind != 0 gives bind parameters.
__attribute__((export_name("query2aql_convert"))) const ResultView* query2aql_convert(std::size_t size, int bind) {
    last.reset();
    view = {};
    last.emplace(Convert(std::string_view(input, size), {.Bind = bind != 0}));
    if (inputCapacity > keptInput) {
        std::free(input);
        input = nullptr;
        inputCapacity = 0;
    }
    if (*last)
        describe(**last);
    else
        describe(last->error());
    return &view;
}

// Lets go of the last result, whose texts the caller has read.
__attribute__((export_name("query2aql_release"))) void query2aql_release() {
    last.reset();
    warningViews.clear();
    view = {};
}

__attribute__((export_name("query2aql_version"))) TextView const* query2aql_version() {
    static const TextView version = textView(Version());
    return &version;
}

}  // extern "C"
