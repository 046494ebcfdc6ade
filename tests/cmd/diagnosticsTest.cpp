// --diagnostics=gnu and --diagnostics=json: the place of every diagnostic
// in its FILE (a syntax error where the text breaks, anything that names a
// key at that key), in both modes, from a file and from standard input;
// JSON diagnostics that parse whatever the names and keys hold; several
// FILEs; the run's own diagnostics; and the option's usage errors.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "tests/cmd/command.h"

namespace {

using cmdtest::RunCommand;
using support::Outcome;

// One JSON diagnostic, as read back.
struct Fields {
    std::optional<std::string> file;
    std::optional<std::int64_t> line;
    std::optional<std::int64_t> column;
    std::optional<std::int64_t> inputLine;  // absent outside --lines
    std::string kind;
    std::optional<std::string> path;
    std::string severity;
    std::string message;

    bool operator==(const Fields&) const = default;

    friend void PrintTo(const Fields& f, std::ostream* os) {
        const auto number = [](const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "-"; };
        *os << "{file " << f.file.value_or("-") << ", line " << number(f.line) << ", column " << number(f.column)
            << ", input_line " << number(f.inputLine) << ", " << f.kind << ", path " << f.path.value_or("-") << ", "
            << f.severity << ", " << f.message << "}";
    }
};

std::optional<std::string> optionalText(simdjson::dom::object object, const char* key) {
    simdjson::dom::element value;
    EXPECT_EQ(object[key].get(value), simdjson::SUCCESS) << "no " << key;
    if (value.is_null()) return std::nullopt;
    std::string_view text;
    EXPECT_EQ(value.get(text), simdjson::SUCCESS) << key << " is neither a string nor null";
    return std::string(text);
}

std::optional<std::int64_t> optionalNumber(simdjson::dom::object object, const char* key, bool required = true) {
    simdjson::dom::element value;
    if (object[key].get(value) != simdjson::SUCCESS) {
        EXPECT_FALSE(required) << "no " << key;
        return std::nullopt;
    }
    if (value.is_null()) return std::nullopt;
    std::int64_t number = 0;
    EXPECT_EQ(value.get(number), simdjson::SUCCESS) << key << " is neither an integer nor null";
    return number;
}

// Reads standard error as one JSON object a line; a line that is not one
// (bad JSON, invalid UTF-8, a line feed inside) fails the test.
std::vector<Fields> parseDiagnostics(std::string_view err) {
    std::vector<Fields> all;
    simdjson::dom::parser parser;
    while (!err.empty()) {
        const std::size_t feed = err.find('\n');
        EXPECT_NE(feed, std::string_view::npos) << "a diagnostic without its line feed";
        const std::string_view line = err.substr(0, feed);
        err.remove_prefix(feed == std::string_view::npos ? err.size() : feed + 1);
        simdjson::dom::object object;
        if (parser.parse(simdjson::padded_string(line)).get(object) != simdjson::SUCCESS) {
            ADD_FAILURE() << "no JSON object: " << line;
            continue;
        }
        all.push_back({.file = optionalText(object, "file"),
                       .line = optionalNumber(object, "line"),
                       .column = optionalNumber(object, "column"),
                       .inputLine = optionalNumber(object, "input_line", false),
                       .kind = optionalText(object, "kind").value_or("null"),
                       .path = optionalText(object, "path"),
                       .severity = optionalText(object, "severity").value_or("null"),
                       .message = optionalText(object, "message").value_or("null")});
    }
    return all;
}

// One diagnostic of a document, written out on several lines as a single
// document and on one line in --lines mode.
struct DocumentCase {
    const char* name;
    std::vector<std::string> options;
    std::string document;  // on several lines
    std::optional<std::int64_t> line, column;  // its place in document
    std::string oneLine;   // the same on one line
    std::optional<std::int64_t> lineColumn;    // its column in oneLine
    std::string kind;
    std::optional<std::string> path;
    std::string severity;
    std::string message;
};

const DocumentCase documentCases[] = {
    {"syntax error", {}, "{\n  \"limit\": 1,,\n}", 2, 14, R"({"limit": 1,,})", 13, "syntax", std::nullopt, "error",
     "expected a key: The JSON document has an improper structure: missing or superfluous commas, braces, missing "
     "keys, etc."},
    {"index out of range, at the element",
     {},
     "{\n  \"return\": {\"entities\": [3, 0]},\n  \"entities\": [{\"type\": \"a\"}]\n}",
     2,
     27,
     R"({"return": {"entities": [3, 0]}, "entities": [{"type": "a"}]})",
     26,
     "entity_in_return",
     "return.entities[0]",
     "error",
     "non-existing entity referenced in return: return.entities[0] is 3, and there is 1 entity"},
    {"wrong type, at its key", {}, "{\n\t\"limit\": \"x\"}", 2, 2, R"({"x": 1, "limit": "x"})", 10, "wrong_type",
     "limit", "error", "limit: want integer, got string"},
    {"unknown key", {}, "{\n  \"return\": {\"entities\": []},\n  \"entites\": []\n}", 3, 3,
     R"({"return": {"entities": []}, "entites": []})", 30, "unknown_key", "entites", "warning",
     "entites: unknown key, skipped (did you mean entities?)"},
    {"unknown key inside an element", {}, "{\"return\":{\"entities\":[0]},\n\"entities\":[{\"type\":\"a\",\n \"constrains\":[]}]}",
     3, 2, R"({"return":{"entities":[0]},"entities":[{"type":"a","constrains":[]}]})", 52, "unknown_key",
     "entities[0].constrains", "warning", "entities[0].constrains: unknown key, skipped (did you mean constraints?)"},
    {"a warning under --strict is an error", {"--strict"}, "{\n  \"return\": {\"entities\": []},\n  \"entites\": []\n}",
     3, 3, R"({"return": {"entities": []}, "entites": []})", 30, "unknown_key", "entites", "error",
     "entites: unknown key, skipped (did you mean entities?)"},
    {"a warning about a key left out has no place",
     {},
     "{\"entities\":[{\"type\":\"a\"},{\"type\":\"b\"}],\n"
     " \"relations\":[{\"type\":\"r\",\"entityFrom\":0,\"entityTo\":1}],\"return\":{\"entities\":[0]}}",
     std::nullopt,
     std::nullopt,
     R"({"entities":[{"type":"a"},{"type":"b"}],"relations":[{"type":"r","entityFrom":0,"entityTo":1}],"return":{"entities":[0]}})",
     std::nullopt,
     "no_limit",
     "limit",
     "warning",
     "limit: 0 (also when absent) lets every traversal return no paths (LIMIT 0); give the greatest number of paths, "
     "or -1 for no limit"},
};

// The gnu line for a diagnostic at line and column (0: not known).
std::string gnuLine(std::string_view file, std::optional<std::int64_t> line, std::optional<std::int64_t> column,
                    std::string_view severity, std::string_view message) {
    std::string out(file);
    if (line) {
        out += ":" + std::to_string(*line);
        if (column) out += ":" + std::to_string(*column);
    }
    return out + ": " + std::string(severity) + ": " + std::string(message) + "\n";
}

// Each case in both formats and both modes, read from a file and from
// standard input. In --lines mode the document is input line 2, and its
// place is in that line.
TEST(DiagnosticFormats, PlaceEveryDiagnosticInItsFile) {
    for (const DocumentCase& c : documentCases) {
        SCOPED_TRACE(c.name);
        for (const bool lines : {false, true}) {
            SCOPED_TRACE(lines ? "--lines" : "one document");
            const std::string input = lines ? "{}\n" + c.oneLine + "\n" : c.document;
            const std::string path = support::TempFile("placed.json", input);
            for (const bool fromFile : {false, true}) {
                SCOPED_TRACE(fromFile ? "from a file" : "from standard input");
                const std::string file = fromFile ? path : "<stdin>";
                const std::optional<std::int64_t> line = lines ? std::optional<std::int64_t>(2) : c.line;
                const std::optional<std::int64_t> column = lines ? c.lineColumn : c.column;
                std::vector<std::string> args = c.options;
                if (lines) args.push_back("--lines");
                if (fromFile) args.push_back(path);

                args.push_back("--diagnostics=gnu");
                Outcome got = RunCommand(args, input);
                EXPECT_EQ(got.Stderr, gnuLine(file, line, column, c.severity, c.message));
                const int status = got.Status;
                EXPECT_EQ(status, c.severity == "error" ? 1 : 0);

                args.back() = "--diagnostics=json";
                got = RunCommand(args, input);
                const Fields want{.file = file,
                                  .line = line,
                                  .column = column,
                                  .inputLine = lines ? std::optional<std::int64_t>(2) : std::nullopt,
                                  .kind = c.kind,
                                  .path = c.path,
                                  .severity = c.severity,
                                  .message = c.message};
                EXPECT_EQ(parseDiagnostics(got.Stderr), std::vector<Fields>{want}) << got.Stderr;
                EXPECT_EQ(got.Status, status);
            }
        }
    }
}

// A document with several warnings and an error: each at its own key, in
// the order the default format writes them, the error's place after the
// warnings' although its key comes first.
TEST(DiagnosticFormats, PlaceEveryDiagnosticOfOneDocument) {
    const std::string document =
        "{\"return\": {\"entities\": [0, 5]},\n"
        " \"entities\": [{\"type\": \"a\", \"aa\": 1}],\n"
        " \"relations\": [{\"type\": \"r\", \"entityFrom\": 0, \"entityTo\": 0,\n"
        "   \"depth\": {\"min\": 3, \"max\": 1}}],\n"
        " \"zz\": 2}\n";
    const std::string messages[] = {
        "warning: entities[0].aa: unknown key, skipped",
        "warning: zz: unknown key, skipped",
        "warning: limit: 0 (also when absent) lets every traversal return no paths (LIMIT 0); give the greatest "
        "number of paths, or -1 for no limit",
        "warning: relations[0].depth: min 3 is above max 1, so no path matches",
        "error: non-existing entity referenced in return: return.entities[1] is 5, and there is 1 entity",
    };
    const Outcome got = RunCommand({"--diagnostics=gnu"}, document);
    EXPECT_EQ(got.Stderr, "<stdin>:2:29: " + messages[0] + "\n<stdin>:5:2: " + messages[1] + "\n<stdin>: " +
                              messages[2] + "\n<stdin>:4:4: " + messages[3] + "\n<stdin>:1:29: " + messages[4] + "\n");

    std::string oneLine = document;
    std::ranges::replace(oneLine, '\n', ' ');
    const Outcome lines = RunCommand({"--lines", "--diagnostics=gnu"}, oneLine + "\n");
    EXPECT_EQ(lines.Stderr, "<stdin>:1:62: " + messages[0] + "\n<stdin>:1:171: " + messages[1] + "\n<stdin>:1: " +
                                messages[2] + "\n<stdin>:1:137: " + messages[3] + "\n<stdin>:1:29: " + messages[4] +
                                "\n");
}

// The keys come in the documented order, and nothing else is written.
TEST(DiagnosticFormats, JSONKeysInTheirOrder) {
    const Outcome got = RunCommand({"--lines", "--diagnostics", "json"}, R"({"entites":[]})" "\n");
    EXPECT_EQ(got.Stderr,
              R"({"file":"<stdin>","line":1,"column":2,"input_line":1,"kind":"unknown_key","path":"entites",)"
              R"x("severity":"warning","message":"entites: unknown key, skipped (did you mean entities?)"})x" "\n");
}

// Names and keys with quotes, control characters and bytes that are no
// UTF-8: every JSON diagnostic still parses, and says the name as it is
// (a byte that is no UTF-8 as U+FFFD); every gnu diagnostic is one line.
TEST(DiagnosticFormats, OddTextsStayValidAndOnOneLine) {
    const std::string oddName = "q\"u\tote\n\xff.jsonl";
    const std::string path = support::TempFile(oddName,
                                               R"({"x\u0001\"y":1})" "\n"
                                               "{\"type\":\"\xc3\x28\"}\n"
                                               R"({"return":{"entities":[0]},"entities":[{"type":"a\u0000b\\"}]})" "\n");
    const std::string shownName = path.substr(0, path.size() - oddName.size()) + "q\"u\tote\n\xef\xbf\xbd.jsonl";

    const Outcome json = RunCommand({"--lines", "--diagnostics=json", path});
    const std::vector<Fields> all = parseDiagnostics(json.Stderr);
    ASSERT_EQ(all.size(), 2u) << json.Stderr;
    EXPECT_EQ(all[0].file, shownName);
    EXPECT_EQ(all[0].path, R"(["x\u0001\"y"])");
    EXPECT_EQ(all[0].column, 2);
    EXPECT_EQ(all[1].kind, "syntax");
    EXPECT_EQ(all[1].inputLine, 2);

    const Outcome gnu = RunCommand({"--lines", "--diagnostics=gnu", path});
    const std::string escapedName = path.substr(0, path.size() - oddName.size()) + "q\"u\\tote\\n\xff.jsonl";
    EXPECT_TRUE(gnu.Stderr.starts_with(escapedName + ":1:2: warning: [\"x\\u0001\\\"y\"]: unknown key, skipped\n" +
                                       escapedName + ":2:"))
        << gnu.Stderr;
    EXPECT_EQ(std::ranges::count(gnu.Stderr, '\n'), 2) << gnu.Stderr;
}

// Several FILEs: each diagnostic names its FILE and its line within it, a
// FILE that does not open among them; the threads of --jobs change nothing.
TEST(DiagnosticFormats, SeveralFilesInLinesMode) {
    const std::string first = support::TempFile("first.jsonl", "{}\n{\"limit\":\"x\"}\n");
    const std::string second = support::TempFile("second.jsonl", "\n{\"entites\":[]}");
    const std::string missing = first + ".missing";
    const std::vector<std::string> files = {first, missing, second, "-"};

    std::vector<std::string> args = {"--lines", "--diagnostics=gnu"};
    args.insert(args.end(), files.begin(), files.end());
    Outcome got = RunCommand(args, "{,}\n");
    EXPECT_EQ(got.Status, 1);
    EXPECT_EQ(got.Stderr, first + ":2:2: error: limit: want integer, got string\n" + missing +
                              ": error: No such file or directory\n" + second + ":1: error: empty document\n" + second +
                              ":2:2: warning: entites: unknown key, skipped (did you mean entities?)\n"
                              "<stdin>:1:2: error: expected a key or '}': The JSON document has an improper structure: "
                              "missing or superfluous commas, braces, missing keys, etc.\n");

    args[1] = "--diagnostics=json";
    got = RunCommand(args, "{,}\n");
    std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> places;
    for (const Fields& f : parseDiagnostics(got.Stderr)) places.emplace_back(f.file, f.inputLine);
    EXPECT_EQ(places, (decltype(places){{first, 2}, {missing, std::nullopt}, {second, 1}, {second, 2}, {"<stdin>", 1}}));

    // Enough lines for several batches, each with diagnostics.
    std::string many;
    for (int i = 0; i < 1500; ++i) {
        for (const DocumentCase& c : documentCases) many += c.oneLine + "\n";
        many += "{}\n";
    }
    const std::string manyPath = support::TempFile("many.jsonl", many);
    for (const char* format : {"--diagnostics=gnu", "--diagnostics=json"}) {
        SCOPED_TRACE(format);
        const Outcome one = RunCommand({"--lines", format, manyPath, "-"}, "{}\n");
        const Outcome four = RunCommand({"--lines", "-j", "4", format, manyPath, "-"}, "{}\n");
        EXPECT_EQ(four.Stderr, one.Stderr);
        EXPECT_EQ(four.Stdout, one.Stdout);
        EXPECT_EQ(four.Status, one.Status);
    }
}

// What concerns the run rather than an input: no FILE.
TEST(DiagnosticFormats, TheRunsOwnDiagnostics) {
    const struct {
        const char* format;
        std::string err;
    } cases[] = {
        {"default", "query2aql: write error: No space left on device\n"},
        {"gnu", "query2aql: error: write error: No space left on device\n"},
        {"json", R"({"file":null,"line":null,"column":null,"kind":"output","path":null,"severity":"error",)"
                 R"("message":"write error: No space left on device"})" "\n"},
    };
    for (const auto& c : cases) {
        for (const bool lines : {false, true}) {
            SCOPED_TRACE(std::string(c.format) + (lines ? " --lines" : ""));
            std::vector<std::string> args = {std::string("--diagnostics=") + c.format};
            if (lines) args.push_back("--lines");
            const Outcome got = RunCommand(args, "{}\n", "/dev/full");
            EXPECT_EQ(got.Status, 1);
            EXPECT_EQ(got.Stderr, c.err);
        }
    }
}

// The completion offers the formats after the option, whether bash has
// split the word at its equals sign or not.
TEST(DiagnosticFormats, CompletionOffersTheFormats) {
    const struct {
        std::string words;  // the command's name first, the word being completed last
        std::string offered;
    } cases[] = {
        {"--diag", "--diagnostics"},
        {"--diagnostics ''", "default gnu json"},
        {"--diagnostics =", "default gnu json"},
        {"--diagnostics = g", "gnu"},
        {"--diagnostics=j", "--diagnostics=json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const std::string script = std::string("source ") + QUERY2AQL_SOURCE_DIR +
                                   "/cmd/query2aql.bash-completion; COMP_WORDS=(" + cmdtest::commandPath + " " +
                                   c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _query2aql; " +
                                   "echo \"${COMPREPLY[*]}\"";
        const Outcome got = support::Run({.Path = "/bin/bash", .Args = {"-c", script}});
        EXPECT_EQ(got.Status, 0) << got.Stderr;
        EXPECT_EQ(got.Stdout, c.offered + "\n");
    }
}

TEST(DiagnosticFormats, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--diagnostics=xml"}, "option '--diagnostics' takes default, gnu or json, not 'xml'"},
        {{"--diagnostics="}, "option '--diagnostics' takes default, gnu or json, not ''"},
        {{"--diagnostics=GNU"}, "option '--diagnostics' takes default, gnu or json, not 'GNU'"},
        {{"--diagnostics"}, "option '--diagnostics' needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome got = RunCommand(c.args, "{}");
        EXPECT_EQ(got.Status, 2);
        EXPECT_TRUE(got.Stderr.starts_with("query2aql: " + c.message + "\nusage: ")) << got.Stderr;
        EXPECT_EQ(got.Stdout, "");
    }
}

}  // namespace
