// The command run as a process: exit statuses, standard output and standard
// error, byte for byte.
#include <poll.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "query2aql/aql/convertQuery_test.h"
#include "tests/cmd/command.h"
#include "tests/support/references.h"

namespace {

using cmdtest::RunCommand;
using query2aql::aql::emptyQueryText;
using support::entityOneAttributeQueryExactText;
using support::Outcome;

// The smallest full record: nothing to return, nothing to match. Many tests below use it as input
// that surely converts, so that a failure there comes from the option, file or stream under test.
constexpr std::string_view emptyDocument = R"({"return":{"entities":[],"relations":[]},"entities":[],"relations":[],"limit":5000})";
// The adjacent literals join into one line, each bringing the space that stands for a line break
// of the normal layout. The final line feed is left to the tests, as the command adds it after the
// query.
constexpr std::string_view emptyCompact =
    "LET nodes = first(RETURN UNION_DISTINCT([],[])) "
    "LET edges = first(RETURN UNION_DISTINCT([],[])) "
    "RETURN {\"vertices\":nodes, \"edges\":edges }";
// With no entity block the query starts with a line feed, seen here as the escape \n; the compact
// form above has none. The warning test adds a member just before the last character, so this text
// has to end with the object's closing brace.
constexpr std::string_view emptyLine =
    R"({"query":"\nLET nodes = first(RETURN UNION_DISTINCT([],[]))\nLET edges = first(RETURN UNION_DISTINCT([],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }"})";

// One entity with one exact constraint, so the query has one n0 block and one FILTER. The three
// texts below are this query compacted, as a JSON line, and as a compacted JSON line.
constexpr std::string_view hawaiiDocument =
    R"({"return":{"entities":[0]},"entities":[{"type":"airports","constraints":[{"attribute":"state","value":"HI","dataType":"string","matchType":"exact"}]}]})";
// Without --bind the collection and the value stand in the query itself, the value as a quoted AQL
// string.
constexpr std::string_view hawaiiCompact =
    "LET n0 = ( FOR x IN airports FILTER x.state == \"HI\" RETURN x ) "
    "LET nodes = first(RETURN UNION_DISTINCT(n0,[],[])) "
    "LET edges = first(RETURN UNION_DISTINCT([],[])) "
    "RETURN {\"vertices\":nodes, \"edges\":edges }";
// Two levels of notation meet here: the raw string keeps the backslashes, so \n, \t and \" are
// JSON escapes, and the whole result stays on one physical line.
constexpr std::string_view hawaiiLine =
    R"({"query":"LET n0 = (\n\tFOR x IN airports \n\tFILTER x.state == \"HI\" \n\tRETURN x\n)\n\nLET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))\nLET edges = first(RETURN UNION_DISTINCT([],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }"})";
constexpr std::string_view hawaiiCompactLine =
    R"({"query":"LET n0 = ( FOR x IN airports FILTER x.state == \"HI\" RETURN x ) LET nodes = first(RETURN UNION_DISTINCT(n0,[],[])) LET edges = first(RETURN UNION_DISTINCT([],[])) RETURN {\"vertices\":nodes, \"edges\":edges }"})";

// Well-formed JSON that still cannot be converted: index 3 points into a list of entities that is
// absent. It tells a refused record apart from a line that is no JSON.
constexpr std::string_view refusedDocument = R"({"return":{"entities":[3]}})";
// Holds no quote or backslash, so the same text can be set into a JSON error member and compared
// with standard error unchanged.
constexpr std::string_view refusedMessage =
    "non-existing entity referenced in return: return.entities[0] is 3, and there are no entities";
// An end of -1 names no entity. The relation is dropped with a warning and the run still succeeds,
// with the query of the empty record.
constexpr std::string_view relationOnlyDocument =
    R"({"relations":[{"type":"flights","entityFrom":-1,"entityTo":-1,"depth":{"min":1,"max":1}}]})";
// The lint's warning for relation i with neither end.
std::string relationOnlyWarning(int i) {
    // i counts from 0 within one document, apart from the line number that --lines puts before the
    // warning. Like the refusal above, the text needs no JSON escaping and is used as it is on
    // both streams.
    return "relations[" + std::to_string(i) +
           "]: relation-only queries are not supported: neither entityFrom nor entityTo names an entity, so the "
           "relation is left out of the query";
}

std::string str(std::string_view text) { return std::string(text); }

// The parts are views into text, so the string behind it has to outlive them. A final line feed
// ends the last line and opens no new one: "a\n\nb\n" gives "a", "" and "b", and empty text gives
// no lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto feed = text.find('\n');
        lines.push_back(text.substr(0, feed));
        // The last line may lack its line feed. npos + 1 would wrap to 0, remove nothing and loop
        // for ever, so the whole rest is dropped instead.
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    return lines;
}

// One run over standard input with the results it must give. Both out and an exact err include the
// line feeds that end their lines.
struct SingleCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;  // exact, or only its start when errIsPrefix
    // Set for input that is not exactly one JSON document: there the location is fixed and the
    // wording after it is left open.
    bool errIsPrefix = false;
};

TEST(Single, WritesTheQueryOrOneErrorLine) {
    // A warning leaves the status at 0 and the query on standard output, while an error leaves
    // standard output empty. Each relation without ends gives its own warning line, in the order
    // of the relations.
    const SingleCase cases[] = {
        {"empty record", {}, str(emptyDocument), 0, str(emptyQueryText) + "\n", ""},
        {"dash is standard input", {"-"}, str(hawaiiDocument), 0, str(entityOneAttributeQueryExactText) + "\n", ""},
        {"compact", {"--compact"}, str(hawaiiDocument), 0, str(hawaiiCompact) + "\n", ""},
        {"compact, short", {"-c"}, str(emptyDocument), 0, str(emptyCompact) + "\n", ""},
        {"document over several lines", {}, "{\n\t\"limit\": 5\n}\n", 0, str(emptyQueryText) + "\n", ""},
        {"refused record", {}, str(refusedDocument), 1, "",
         "query2aql: <stdin>: " + str(refusedMessage) + "\n"},
        {"reader's path", {}, R"({"relations":[{},{"depth":{"min":"1"}}]})", 1, "",
         "query2aql: <stdin>: relations[1].depth.min: want integer, got string\n"},
        {"not JSON", {}, "not json", 1, "", "query2aql: <stdin>: ", true},
        {"two documents", {}, str(emptyDocument) + str(emptyDocument), 1, "", "query2aql: <stdin>: ", true},
        {"empty input", {}, "", 1, "", "query2aql: <stdin>: ", true},
        {"relation without ends", {}, str(relationOnlyDocument), 0, str(emptyQueryText) + "\n",
         "query2aql: <stdin>: warning: " + relationOnlyWarning(0) + "\n"},
        {"two relations without ends",
         {"-c"},
         R"({"relations":[{"entityFrom":-1,"entityTo":-1},{"entityFrom":-2,"entityTo":-3}]})",
         0,
         str(emptyCompact) + "\n",
         "query2aql: <stdin>: warning: " + relationOnlyWarning(0) + "\nquery2aql: <stdin>: warning: " +
             relationOnlyWarning(1) + "\n"},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = RunCommand(c.args, c.input);
        EXPECT_EQ(got.Status, c.status);
        EXPECT_EQ(got.Stdout, c.out);
        if (c.errIsPrefix) {
            EXPECT_TRUE(got.Stderr.starts_with(c.err)) << got.Stderr;
            // The + 1 allows for the line feed. The prefix "query2aql: <stdin>: " has 20
            // characters, so a bare prefix with its line feed has 21 and fails, and one character
            // of message makes 22 and passes.
            EXPECT_GT(got.Stderr.size(), c.err.size() + 1) << "a message follows the location";
            // Keeps the error to one line even where its wording is open: a message with a line
            // break inside would split into two.
            EXPECT_EQ(splitLines(got.Stderr).size(), 1u) << got.Stderr;
            EXPECT_TRUE(got.Stderr.ends_with('\n'));
        } else {
            EXPECT_EQ(got.Stderr, c.err);
        }
    }
}

TEST(Single, NamesTheFileInItsErrors) {
    // TempFile gives back the path, which serves both as the argument and as the name that the
    // error must repeat in place of <stdin>.
    const std::string good = support::TempFile("hawaii.json", hawaiiDocument);
    const std::string bad = support::TempFile("bad.json", R"({"limit":"x"})");
    Outcome got = RunCommand({good});
    EXPECT_EQ(got.Status, 0);
    EXPECT_EQ(got.Stdout, str(entityOneAttributeQueryExactText) + "\n");
    EXPECT_EQ(got.Stderr, "");

    // Valid JSON with a member of the wrong type: the message names the member, "limit", and the
    // path stands before it just as it was given.
    got = RunCommand({"-c", bad});
    EXPECT_EQ(got.Status, 1);
    EXPECT_EQ(got.Stdout, "");
    EXPECT_EQ(got.Stderr, "query2aql: " + bad + ": limit: want integer, got string\n");
}

TEST(Input, UnreadableFilesGiveTheSystemsReason) {
    // A path beside a file that was just made, so its folder exists and only the last part of the
    // name is absent.
    const std::string missing = support::TempFile("x", "") + ".missing";
    // Everything before the last slash is that folder itself, an existing path that can be named
    // but not read as a document.
    const std::string folder = missing.substr(0, missing.rfind('/'));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // A vector and not an array, because the row about permissions is added only when it can hold.
    // After "--" the text "-l" is a file name, and an empty argument is a file name too, which
    // leaves nothing between the two colons of its message.
    std::vector<Case> cases = {
        {"missing", {missing}, "query2aql: " + missing + ": No such file or directory\n"},
        {"missing, lines", {"--lines", missing}, "query2aql: " + missing + ": No such file or directory\n"},
        {"folder", {folder}, "query2aql: " + folder + ": Is a directory\n"},
        {"folder, lines", {"-l", folder}, "query2aql: " + folder + ": Is a directory\n"},
        {"option-like name after --", {"--", "-l"}, "query2aql: -l: No such file or directory\n"},
        {"empty name", {""}, "query2aql: : No such file or directory\n"},
    };
    if (geteuid() != 0) {  // root reads every file
        const std::string locked = support::TempFile("locked.json", emptyDocument);
        // With no permission bits left, opening the file fails even for its owner.
        chmod(locked.c_str(), 0);
        cases.push_back({"no permission", {locked}, "query2aql: " + locked + ": Permission denied\n"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good document waits on standard input, so a command that fell back to it instead of
        // reporting the file would print a query and fail the checks below.
        const Outcome got = RunCommand(c.args, emptyDocument);
        EXPECT_EQ(got.Status, 1);
        EXPECT_EQ(got.Stdout, "");
        EXPECT_EQ(got.Stderr, c.err);
    }
}

TEST(Output, AFailedWriteIsReported) {
    // The first element spells out its type because the braced list takes its element type from
    // it; an empty list or {"--lines"} alone would not tell. The same holds for the other loops
    // over argument lists.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--lines"}}) {
        // /dev/full is a Linux device that opens normally and answers each write with "no space
        // left". The document itself converts, so the status comes from the output alone, and the
        // message names no input.
        const Outcome got = RunCommand(args, emptyDocument, "/dev/full");
        EXPECT_EQ(got.Status, 1);
        EXPECT_EQ(got.Stderr, "query2aql: write error: No space left on device\n");
    }
}

TEST(Usage, BadUsageGivesTheUsageLineAndStatusTwo) {
    // Follows the message in each case below, so a new option changes this one text and no row.
    const std::string usage =
        "usage: query2aql [-l|--lines] [-c|--compact] [-b|--bind] [--dot] [-j|--jobs N] [--strict] [-q|--quiet] [--budget N] [FILE...]\n"
        "Try 'query2aql --help' for more information.\n";
    // The files named in the rows need not exist, as the arguments are refused before a file would
    // be reported. An option is named by itself and not by its cluster: "-lx" complains of '-x',
    // and "-qc" of '--compact'. With both a second file and a clash with '--dot', the clash is the
    // one reported.
    const struct {
        std::vector<std::string> args;
        // The text between the program's name and the usage lines; it serves as the trace of its
        // row as well.
        std::string message;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-lx"}, "unknown option '-x'"},
        {{"--lines=yes"}, "option '--lines' takes no value"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"a.json", "b.json"}, "more than one FILE given: 'b.json'"},
        {{"-", "-"}, "more than one FILE given: '-'"},
        {{"--", "a", "--lines"}, "more than one FILE given: '--lines'"},
        {{"-j", "4"}, "option '--jobs' needs '--lines'"},
        {{"--dot", "--lines"}, "option '--dot' does not go with '--lines'"},
        {{"-l", "--dot", "a.json", "b.json"}, "option '--dot' does not go with '--lines'"},
        {{"--bind", "--dot"}, "option '--dot' does not go with '--bind'"},
        {{"--dot", "-qc"}, "option '--dot' does not go with '--compact'"},
        {{"--dot=1"}, "option '--dot' takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The input would convert, so an empty standard output shows that no work is done once the
        // arguments are refused. Status 2 keeps bad usage apart from the 1 of bad input.
        const Outcome got = RunCommand(c.args, emptyDocument);
        EXPECT_EQ(got.Status, 2);
        EXPECT_EQ(got.Stdout, "");
        EXPECT_EQ(got.Stderr, "query2aql: " + c.message + "\n" + usage);
    }
}

TEST(Usage, HelpAndVersion) {
    // The third list shows that help wins over a mode and a file name given with it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--lines", "-h", "file.json"}}) {
        const Outcome got = RunCommand(args);
        EXPECT_EQ(got.Status, 0);
        EXPECT_EQ(got.Stderr, "");
        // Only fragments are looked for, so the help can be reworded around them. The first one
        // has to keep its line feed and the last one its two leading blanks.
        for (std::string_view part : {"Usage: query2aql [OPTIONS] [FILE]\n", "--lines", "--compact", "--version",
                                      "Example:", "Exit status:", "  2  bad usage\n"})
            EXPECT_NE(got.Stdout.find(part), std::string::npos) << part;
    }
    const Outcome got = RunCommand({"--version"});
    EXPECT_EQ(got.Status, 0);
    // The macro has to be a string literal, since it is joined to its neighbours at compile time.
    // It comes from the build, so the test does not take the version from the command it checks.
    EXPECT_EQ(got.Stdout, "query2aql " QUERY2AQL_EXPECTED_VERSION "\n");
    EXPECT_EQ(got.Stderr, "");
}

// The stream of the command's acceptance check: two good documents around a
// line that is no JSON and a blank line.
TEST(Lines, GoodBadAndBlankLinesEachGiveOneLine) {
    // Four lines in all: a document, text that is no JSON, an empty line and a document. The first
    // and last show that the errors between them neither stop the stream nor shift it.
    const std::string input = str(hawaiiDocument) + "\nnot json\n\n" + str(emptyDocument) + "\n";
    const Outcome got = RunCommand({"--lines"}, input);
    EXPECT_EQ(got.Status, 1);
    const std::vector<std::string_view> lines = splitLines(got.Stdout);
    // ASSERT, because the lines are indexed below. Four results for four inputs also means that
    // the blank line is answered and not skipped.
    ASSERT_EQ(lines.size(), 4u) << got.Stdout;
    EXPECT_TRUE(got.Stdout.ends_with('\n'));
    EXPECT_EQ(lines[0], hawaiiLine);
    EXPECT_TRUE(lines[1].starts_with(R"({"error":")")) << lines[1];
    // The wording of a syntax error is left open and only the frame around it is pinned. It
    // carries a column, whereas the blank line below has only its line number.
    EXPECT_TRUE(lines[1].ends_with(R"(","line":2,"column":1})")) << lines[1];
    EXPECT_EQ(lines[2], R"({"error":"empty document","line":3})");
    EXPECT_EQ(lines[3], emptyLine);

    // Only the two failing lines appear on standard error, in input order, with the position
    // before the message instead of in members of its own.
    const std::vector<std::string_view> errors = splitLines(got.Stderr);
    ASSERT_EQ(errors.size(), 2u) << got.Stderr;
    EXPECT_TRUE(errors[0].starts_with("query2aql: <stdin>: line 2, column 1: ")) << errors[0];
    EXPECT_EQ(errors[1], "query2aql: <stdin>: line 3: empty document");
}

TEST(Lines, EveryInputLineCounts) {
    const std::string doc = str(emptyDocument);
    // Cut off before the number, so that a row finishes it with its own line: blank + "1}\n" is
    // the whole result for a blank first line.
    const std::string blank = R"({"error":"empty document","line":)";
    // A line feed ends a line and does not begin one. So doc and doc + "\n" are both one line, doc
    // + "\n\n" is two with the second one blank, and empty input has none and succeeds without
    // output.
    const struct {
        const char* name;
        std::string input;
        std::string out;
        int status;
    } cases[] = {
        {"empty input", "", "", 0},
        {"one blank line", "\n", blank + "1}\n", 1},
        {"last line without a line feed", doc, str(emptyLine) + "\n", 0},
        {"last line with a line feed", doc + "\n", str(emptyLine) + "\n", 0},
        {"two line feeds at the end", doc + "\n\n", str(emptyLine) + "\n" + blank + "2}\n", 1},
        {"blank line first", "\n" + doc, blank + "1}\n" + str(emptyLine) + "\n", 1},
        {"refused record", doc + "\n" + str(refusedDocument) + "\n" + doc,
         str(emptyLine) + "\n" + R"({"error":")" + str(refusedMessage) + R"(","line":2})" + "\n" +
             str(emptyLine) + "\n",
         1},
        {"compact is not applied without --compact", str(hawaiiDocument), str(hawaiiLine) + "\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = RunCommand({"--lines"}, c.input);
        EXPECT_EQ(got.Status, c.status);
        EXPECT_EQ(got.Stdout, c.out);
    }
}

TEST(Lines, CompactWarningAndFileName) {
    Outcome got = RunCommand({"-lc"}, str(hawaiiDocument) + "\n");
    EXPECT_EQ(got.Status, 0);
    EXPECT_EQ(got.Stdout, str(hawaiiCompactLine) + "\n");
    EXPECT_EQ(got.Stderr, "");

    // The warning belongs to the second document, so the first line has to come out with no
    // "warnings" member at all.
    got = RunCommand({"--lines"}, str(emptyDocument) + "\n" + str(relationOnlyDocument) + "\n");
    EXPECT_EQ(got.Status, 0);
    std::string warned(emptyLine);
    // Inserting at size() - 1 lands before the closing brace and turns {"query":"..."} into
    // {"query":"...","warnings":["..."]}.
    warned.insert(warned.size() - 1, R"(,"warnings":[")" + relationOnlyWarning(0) + "\"]");
    EXPECT_EQ(got.Stdout, str(emptyLine) + "\n" + warned + "\n");
    EXPECT_EQ(got.Stderr, "query2aql: <stdin>: line 2: warning: " + relationOnlyWarning(0) + "\n");

    // An ordinary literal and not a raw one, because the \n here have to be real line feeds that
    // part the documents.
    const std::string file = support::TempFile("batch.jsonl", str(emptyDocument) + "\n{\"limit\":\"x\"}\n");
    // The option comes after the file name on purpose: it still counts, as no "--" stands before
    // it.
    got = RunCommand({file, "--lines"});
    EXPECT_EQ(got.Status, 1);
    EXPECT_EQ(got.Stdout, str(emptyLine) + "\n" + R"({"error":"limit: want integer, got string","line":2})" + "\n");
    EXPECT_EQ(got.Stderr, "query2aql: " + file + ": line 2: limit: want integer, got string\n");
}

// Every output line is JSON, also for input that is not valid UTF-8 or holds
// control characters, and a very long line comes through whole.
TEST(Lines, OutputIsJSONWhateverTheInput) {
    // 3 << 20 is 3,145,728 bytes, so the line cannot fit in a buffer of a few kilobytes or even
    // one megabyte.
    const std::string longValue(3 << 20, 'v');
    const std::string input = std::string("{\"databaseName\":\"\xff\xfe\"}\n") +
                              "{\"a\":1}\xc3\n" +
                              R"({"return":{"entities":[0]},"entities":[{"type":"t","constraints":[{"attribute":"a","value":"\u0001\u001f\u007f","dataType":"string"}]}]})" +
                              "\n" +
                              R"({"return":{"entities":[0]},"entities":[{"type":"t","constraints":[{"attribute":"a","value":")" +
                              longValue + R"(","dataType":"string"}]}]})" + "\n";
    const Outcome got = RunCommand({"--lines"}, input);
    EXPECT_EQ(got.Status, 1);
    const std::vector<std::string_view> lines = splitLines(got.Stdout);
    ASSERT_EQ(lines.size(), 4u);
    simdjson::dom::parser parser;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i + 1);
        simdjson::dom::element line;
        // simdjson refuses invalid UTF-8 and bare control characters in strings, so a successful
        // parse shows that neither reached the output.
        ASSERT_EQ(parser.parse(simdjson::padded_string(lines[i])).get(line), simdjson::SUCCESS) << lines[i];
        std::string_view query;
        int64_t number = 0;
        // The first two results are errors and only their line numbers are checked, because the
        // wording depends on how the bytes were refused.
        if (i < 2) {
            EXPECT_EQ(line["line"].get(number), simdjson::SUCCESS);
            EXPECT_EQ(number, static_cast<int64_t>(i + 1));
        } else {
            ASSERT_EQ(line["query"].get(query), simdjson::SUCCESS);
            const std::string value = i == 2 ? std::string("\"\x01\x1f\x7f\"") : "\"" + longValue + "\"";
            EXPECT_NE(query.find("FILTER x.a == " + value), std::string_view::npos);
        }
    }
}

// A pipe sees each result as soon as its line is in, before the input ends,
// with one thread or several.
TEST(Lines, ResultsReachAPipePromptly) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--lines"}, {"--lines", "--jobs", "4"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        support::Child child = support::Spawn({.Path = cmdtest::commandPath, .Args = args});
        std::string line = str(emptyDocument) + "\n";
        // The document is far shorter than a pipe's buffer, so one write takes it whole. child.In
        // is left open afterwards, and that is the condition under test.
        ASSERT_EQ(write(child.In, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        std::string got;
        // A read may return only part of the line, so the pieces are gathered until the line feed
        // has come.
        while (!got.ends_with('\n')) {
            // Waiting with poll() puts a limit on the wait, which a plain read() on an open pipe
            // would not have. At the limit poll() returns 0 and not 1, and the test fails.
            struct pollfd ready = {.fd = child.Out, .events = POLLIN, .revents = 0};
            // A generous bound only keeps a broken build from hanging the suite.
            ASSERT_EQ(poll(&ready, 1, 60'000), 1) << "no output while the input stays open";
            char chunk[4096];
            const ssize_t count = read(child.Out, chunk, sizeof chunk);
            // 0 means that the output was closed before a full line and -1 that the read failed;
            // either would keep the loop turning without end.
            ASSERT_GT(count, 0);
            got.append(chunk, static_cast<std::size_t>(count));
        }
        EXPECT_EQ(got, str(emptyLine) + "\n");
        // Comes after the comparison, so the end of the input cannot have been what released the
        // result.
        EXPECT_EQ(support::Finish(child), 0);
    }
}

}  // namespace
