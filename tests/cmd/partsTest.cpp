// The command's parts on their own: the JSON string writer, the request
// body, the option parser and the line reader.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "cmd/bindRequest.h"
#include "cmd/jsonString.h"
#include "cmd/options.h"
#include "cmd/stream.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

// Calls the string writer, the option parser and the line reader directly, with no process
// started, so a failure points at one of them. The writer is checked in two ways: by its exact
// bytes, and by decoding its output with simdjson and comparing the text. The parser is checked on
// tables of accepted and refused arguments. For the reader, readLines puts the contents in a
// temporary file, takes lines until the reader reports another status, and returns them as strings
// that the tables can compare.
std::string jsonString(std::string_view text) {
    std::string out;
    cmd::AppendJSONString(text, out);
    return out;
}

TEST(JSONString, EscapesWhatJSONRequiresAndRepairsBadUTF8) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"\"q\" \\", R"("\"q\" \\")"},
        {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
        {"\x01\x1f"sv, R"("\u0001\u001f")"},
        {"a\0b"sv, R"("a\u0000b")"},
        {"\x7f/", "\"\x7f/\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"a\xff" "b", R"("a\ufffdb")"},
        {"\xc3", R"("\ufffd")"},
        {"\xc3\n", R"("\ufffd\n")"},
        {"\xc0\x80", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"\xe2\x82", R"("\ufffd\ufffd")"},
        {"\xe2\x82\xac\xff\"", "\"\xe2\x82\xac\\ufffd\\\"\""},
        // The Unicode line breaks, also beside a byte that is repaired, and
        // characters that only begin like them.
        {"a\u2028b\u2029c\u0085", R"("a\u2028b\u2029c\u0085")"},
        {"\xff\u2028", R"("\ufffd\u2028")"},
        {"\u2027\u00a0\xe2\x80", "\"\u2027\u00a0\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(jsonString(c.in), c.out);
    }
}

TEST(JSONString, DecodesBackToTheSameText) {
    std::string every;
    for (int c = 0; c < 0x80; ++c) every.push_back(static_cast<char>(c));
    every += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\u2028\u2029\u0085";
    simdjson::dom::parser parser;
    for (const std::string& text : {every, std::string(100000, '\n'), std::string("x\"y\\z")}) {
        std::string_view decoded;
        ASSERT_EQ(parser.parse(simdjson::padded_string(jsonString(text))).get(decoded), simdjson::SUCCESS);
        EXPECT_EQ(decoded, text);
    }
}

// Texts of every length up to a few hundred characters, with their escapes
// at the start, at the end, everywhere, every few characters or nowhere, so
// that escapes fall on every position of the writer's blocks and of the
// copy it makes of a text's last characters.
TEST(JSONString, EscapesAtEveryPositionOfLongTexts) {
    // The step of 13 shares no factor with a power of two, so the escapes at 5, 18, 31 and so on
    // move through a block: at 16 bytes a block they fall on offsets 5, 2 and 15. The late control
    // character is the third from the end, and texts shorter than three have none.
    const struct {
        const char* name;
        bool (*escapedAt)(std::size_t i, std::size_t length);
        char escaped;
    } patterns[] = {
        {"none", [](std::size_t, std::size_t) { return false; }, '\n'},
        {"first", [](std::size_t i, std::size_t) { return i == 0; }, '"'},
        {"last", [](std::size_t i, std::size_t length) { return i + 1 == length; }, '\\'},
        {"every", [](std::size_t, std::size_t) { return true; }, '\t'},
        {"every 13th", [](std::size_t i, std::size_t) { return i % 13 == 5; }, '\n'},
        {"control late", [](std::size_t i, std::size_t length) { return i + 3 == length; }, '\x01'},
    };
    simdjson::dom::parser parser;
    for (const auto& pattern : patterns) {
        for (std::size_t length = 0; length <= 300; ++length) {
            SCOPED_TRACE(testing::Message() << pattern.name << ", length " << length);
            std::string text;
            // Starts at 2 for the quotes around the text.
            std::size_t escapedLength = 2;
            for (std::size_t i = 0; i < length; ++i) {
                const bool escaped = pattern.escapedAt(i, length);
                text.push_back(escaped ? pattern.escaped : static_cast<char>('a' + i % 26));
                escapedLength += !escaped ? 1 : pattern.escaped == '\x01' ? 6 : 2;
            }
            std::string out = "[";  // appended after what out holds
            cmd::AppendJSONString(text, out);
            EXPECT_EQ(out.size(), 1 + escapedLength);
            std::string_view decoded;
            ASSERT_EQ(parser.parse(simdjson::padded_string(out.substr(1))).get(decoded), simdjson::SUCCESS);
            EXPECT_EQ(decoded, text);
        }
    }
    // Bytes of 0x80 and above at every position: valid UTF-8 copied as it
    // is, invalid repaired, what out held before kept.
    for (std::size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(testing::Message() << "non-ASCII after " << length);
        const std::string plain(length, 'a');
        // In each pair a byte that needs an escape comes right after a non-ASCII one, so the
        // writer must change from one treatment to the other at every offset. The plain text on
        // both sides shows that nothing around that place is lost or doubled.
        for (const auto& [in, escaped] : {std::pair{"\xc3\xa9\"", "\xc3\xa9\\\""}, std::pair{"\xff\n", "\\ufffd\\n"},
                                          std::pair{"\xc3\xa9\x01", "\xc3\xa9\\u0001"}}) {
            std::string out = "[";
            cmd::AppendJSONString(plain + in + plain, out);
            EXPECT_EQ(out, "[\"" + plain + escaped + plain + "\"");
        }
    }
}

// The request body holds no Unicode line break as it is: the query's are
// escaped with its JSON string, the values' in the JSON text of bindVars.
TEST(RequestBody, WritesEveryLineBreakAsAnEscape) {
    std::string body;
    cmd::AppendRequestBody("RETURN \"\u2028\"", "{\"value0\":\"a\u2029b\u0085\",\"n\":1}", body);
    EXPECT_EQ(body, R"({"query":"RETURN \"\u2028\"","bindVars":{"value0":"a\u2029b\u0085","n":1}})");
}

TEST(Options, ParsesFlagsFilesJobsAndDoubleDash) {
    using Files = std::vector<std::string>;
    const struct {
        std::vector<std::string_view> args;
        bool lines, compact, help, version;
        Files files;
        unsigned jobs = 1;
        bool strict = false, quiet = false;
    } cases[] = {
        {{}, false, false, false, false, {"-"}},
        {{""}, false, false, false, false, {""}},
        {{"-"}, false, false, false, false, {"-"}},
        {{"-l", "q.json"}, true, false, false, false, {"q.json"}},
        {{"q.json", "--compact"}, false, true, false, false, {"q.json"}},
        {{"-cl"}, true, true, false, false, {"-"}},
        {{"-lch"}, true, true, true, false, {"-"}},
        {{"--version"}, false, false, false, true, {"-"}},
        {{"--", "-c"}, false, false, false, false, {"-c"}},
        {{"--", "--"}, false, false, false, false, {"--"}},
        {{"--lines", "--lines"}, true, false, false, false, {"-"}},
        {{"a", "-l", "b", "-", "a"}, true, false, false, false, {"a", "b", "-", "a"}},
        {{"-l", "--", "-j", "x"}, true, false, false, false, {"-j", "x"}},
        {{"-lj4"}, true, false, false, false, {"-"}, 4},
        {{"-lj", "0", "f"}, true, false, false, false, {"f"}, 0},
        {{"--jobs=12", "-l"}, true, false, false, false, {"-"}, 12},
        {{"--jobs", "3", "--lines"}, true, false, false, false, {"-"}, 3},
        {{"--strict", "-q"}, false, false, false, false, {"-"}, 1, true, true},
        {{"--quiet"}, false, false, false, false, {"-"}, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto options = cmd::ParseOptions(c.args);
        ASSERT_TRUE(options.has_value()) << options.error().message;
        EXPECT_EQ(options->lines, c.lines);
        EXPECT_EQ(options->compact, c.compact);
        EXPECT_EQ(options->help, c.help);
        EXPECT_EQ(options->version, c.version);
        EXPECT_EQ(options->files, c.files);
        EXPECT_EQ(options->jobs, c.jobs);
        EXPECT_EQ(options->strict, c.strict);
        EXPECT_EQ(options->quiet, c.quiet);
    }
    const struct {
        std::vector<std::string_view> args;
        std::string message;
    } bad[] = {
        {{"--lin"}, "unknown option '--lin'"},
        {{"-v"}, "unknown option '-v'"},
        {{"---lines"}, "unknown option '---lines'"},
        {{"--=x"}, "unknown option '--=x'"},
        {{"a", "b"}, "more than one FILE given: 'b'"},
        {{"-j"}, "option '--jobs' needs a value"},
        {{"--jobs"}, "option '--jobs' needs a value"},
        {{"-j", "x"}, "option '--jobs' takes a number from 0 to 1024, not 'x'"},
        {{"--jobs="}, "option '--jobs' takes a number from 0 to 1024, not ''"},
        {{"-j-1"}, "option '--jobs' takes a number from 0 to 1024, not '-1'"},
        {{"-j1025"}, "option '--jobs' takes a number from 0 to 1024, not '1025'"},
        {{"-j", "99999999999999999999"}, "option '--jobs' takes a number from 0 to 1024, not '99999999999999999999'"},
        {{"--strict=1"}, "option '--strict' takes no value"},
        {{"--jobs", "3"}, "option '--jobs' needs '--lines'"},
        {{"-cj1", "q.json"}, "option '--jobs' needs '--lines'"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto options = cmd::ParseOptions(c.args);
        ASSERT_FALSE(options.has_value());
        EXPECT_EQ(options.error().message, c.message);
    }
}

// The lines of contents as the reader gives them, each line too long as
// "<too long>".
std::vector<std::string> readLines(const std::string& contents, int* flushes = nullptr,
                                   std::size_t maxLine = std::size_t{1} << 30) {
    const std::string path = support::TempFile("lines.txt", contents);
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    cmd::LineReader reader(fd, [flushes] {
        if (flushes != nullptr) ++*flushes;
        return true;
    }, maxLine);
    std::vector<std::string> lines;
    std::string_view line;
    cmd::LineReader::Status status;
    while ((status = reader.Next(line)) == cmd::LineReader::Status::Line ||
           status == cmd::LineReader::Status::TooLong) {
        if (status == cmd::LineReader::Status::TooLong) {
            lines.emplace_back("<too long>");
            continue;
        }
        lines.emplace_back(line);
        // The padding after the line is there to be read: the sanitizers
        // report a read past the buffer.
        const std::string after(line.data() + line.size(), cmd::LineReader::Padding);
    }
    EXPECT_EQ(status, cmd::LineReader::Status::End);
    close(fd);
    return lines;
}

TEST(LineReader, SplitsAtLineFeedsOnly) {
    using Lines = std::vector<std::string>;
    const std::string longLine(5 << 20, 'x');  // larger than the buffer it starts with
    // Short lines over several buffer fills, so that some end just before
    // the end of what one read brought in.
    Lines shortLines;
    std::string shortLinesText;
    for (int i = 0; i < 40000; ++i) {
        // Lengths go from 0 to 46 and round again, so blank lines are among them. With their line
        // feeds the lines come to about 960,000 bytes, and the changing letter shows a line that
        // was mixed up with its neighbour.
        shortLines.emplace_back(i % 47, static_cast<char>('a' + i % 26));
        shortLinesText += shortLines.back() + "\n";
    }
    // A line feed ends a line and does not start another: a text with and without the final one
    // gives the same two lines, and an empty file gives none. The NUL case passes its lengths, as
    // a string made from the bare literal would stop at the NUL.
    const struct {
        const char* name;
        std::string in;
        Lines out;
    } cases[] = {
        {"empty", "", {}},
        {"one blank line", "\n", {""}},
        {"no final line feed", "a\nb", {"a", "b"}},
        {"final line feed", "a\nb\n", {"a", "b"}},
        {"blank lines kept", "\n\na\n\n", {"", "", "a", ""}},
        {"carriage return kept", "a\r\n", {"a\r"}},
        {"NUL kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"long lines", "s\n" + longLine + "\n" + longLine + "y\nt", {"s", longLine, longLine + "y", "t"}},
        {"short lines", shortLinesText, shortLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int flushes = 0;
        EXPECT_EQ(readLines(c.in, &flushes), c.out);
        EXPECT_EQ(flushes, 0) << "a regular file never blocks";
    }
}

// A line longer than the limit takes one entry, and the reader goes on with
// the next line, wherever the line feeds fall against the reads.
TEST(LineReader, ReadsPastLinesLongerThanTheLimit) {
    using Lines = std::vector<std::string>;
    const std::string huge(3 << 20, 'x');  // many reads of the buffer past the limit
    // The limit counts the line without its line feed: with 3, abc passes and abcd does not, and
    // with 0 only a blank line passes. The last case puts a line of exactly the limit after one
    // that was skipped, to show that skipping leaves no count behind.
    const struct {
        const char* name;
        std::size_t limit;
        std::string in;
        Lines out;
    } cases[] = {
        {"at the limit", 3, "abc\nabcd\nab\n", {"abc", "<too long>", "ab"}},
        {"last line too long", 3, "ab\nabcd", {"ab", "<too long>"}},
        {"only long lines", 0, "a\nb\n\n", {"<too long>", "<too long>", ""}},
        {"over many reads", 100, "a\n" + huge + "\nb\n" + huge, {"a", "<too long>", "b", "<too long>"}},
        {"limit above the first buffer", 1 << 20, huge + "\n" + std::string(1 << 20, 'y') + "\nz",
         {"<too long>", std::string(1 << 20, 'y'), "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readLines(c.in, nullptr, c.limit), c.out);
    }
}

// A line over the limit is refused once the reader holds one byte past the
// limit, not at the line's end, and held once: growing the buffer moves it
// rather than keeping a copy beside it. Measured as the peak of a child
// process that reads a file of four times the limit on one line (a hole,
// which reads as zeros), then a short line.
TEST(LineReader, RefusesALongLineAtOnceHoldingItOnce) {
    if (support::UnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer's allocator copies what it reallocates";
    constexpr std::size_t limit = std::size_t{64} << 20;
    const std::string path = support::TempFile("longline.txt", "");
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(4 * limit)), 0);
    {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "\nab\n", 4), 4);
        close(fd);
    }
    const auto residentBytes = [] {
        long pages = 0, resident = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm != nullptr && std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        if (statm != nullptr) std::fclose(statm);
        return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    };
    const std::size_t before = residentBytes();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child tells by its status where it went wrong.
        const int fd = open(path.c_str(), O_RDONLY);
        cmd::LineReader reader(fd, nullptr, limit);
        std::string_view line;
        if (reader.Next(line) != cmd::LineReader::Status::TooLong) _exit(10);
        if (lseek(fd, 0, SEEK_CUR) > static_cast<off_t>(limit + (1 << 17))) _exit(11);
        if (reader.Next(line) != cmd::LineReader::Status::Line || line != "ab") _exit(12);
        if (reader.Next(line) != cmd::LineReader::Status::End) _exit(13);
        _exit(0);
    }
    int status = 0;
    struct rusage usage = {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 10) << "not refused";
    EXPECT_NE(WEXITSTATUS(status), 11) << "refused only after reading past the limit";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::size_t peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    EXPECT_LT(peak, before + limit + limit / 4) << "peak " << (peak >> 20) << " MiB, " << (before >> 20)
                                                << " MiB of it the test's own, for a limit of " << (limit >> 20)
                                                << " MiB";
}

TEST(LineReader, ReportsAFailedRead) {
    // On Linux a directory can be opened for reading, but read on it fails with EISDIR, which
    // gives a read error without any special device.
    const int fd = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    cmd::LineReader reader(fd, nullptr, 1 << 30);
    std::string_view line;
    EXPECT_EQ(reader.Next(line), cmd::LineReader::Status::Failed);
    // The reader has to hand on the error number of the failed read, not just the fact that it
    // failed.
    EXPECT_EQ(reader.Errno(), EISDIR);
    close(fd);
}

}  // namespace
