// The command when its input or output fails, never ends, does not fit in
// memory or comes from an odd place: one clear diagnostic line, status 1,
// and no hang. Every run has a time bound; limits on memory are set in the
// command's process only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/command.h"

namespace {

using support::Child;

constexpr std::string_view goodLine = "{\"limit\":1}\n";
constexpr std::string_view goodLineResult =
    R"({"query":"\nLET nodes = first(RETURN UNION_DISTINCT([],[]))\nLET edges = first(RETURN UNION_DISTINCT([],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }"})"
    "\n";
constexpr std::chrono::seconds timeBound{60};  // only keeps a broken build from hanging the suite

// Writes text to fd whole; false once the reader has gone.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Feeds the same line to the command until it stops reading or time runs out.
void feedForEver(Child& child) {
    std::string block;
    for (int i = 0; i < 1000; ++i) block += goodLine;
    const auto deadline = std::chrono::steady_clock::now() + timeBound;
    while (std::chrono::steady_clock::now() < deadline && writeAll(child.In, block)) {
    }
}

// An endless input into an output that fails: the first failed write ends
// the run, reported once.
TEST(Failures, LinesStopAtTheFirstFailedWrite) {
    const struct {
        const char* name;
        bool closedPipe;
        std::string err;
    } cases[] = {
        {"full device", false, "query2aql: write error: No space left on device\n"},
        {"closed pipe", true, "query2aql: write error: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = support::TempFile("stop.err", "");
        Child child = support::Spawn({.Path = cmdtest::commandPath,
                                      .Args = {"--lines"},
                                      .StdoutPath = c.closedPipe ? "" : "/dev/full",
                                      .StderrPath = err,
                                      .IgnoreBrokenPipe = true});
        if (c.closedPipe) {
            close(child.Out);
            child.Out = -1;
        }
        feedForEver(child);
        EXPECT_EQ(support::WaitAtMost(child, timeBound), 1);
        EXPECT_EQ(support::ReadFile(err), c.err);
        support::Finish(child);
    }
}

// An input larger than any document the reader takes is refused on its
// size, before a byte of it is read (the file holds a hole, not data).
TEST(Failures, AFileTooLargeToParseIsRefusedAtOnce) {
    const std::string big = support::TempFile("big.json", "");
    ASSERT_EQ(truncate(big.c_str(), off_t{5} << 30), 0);
    Child child = support::Spawn(
        {.Path = cmdtest::commandPath, .Args = {big}, .StdoutPath = "/dev/null", .StderrPath = big + ".err"});
    EXPECT_EQ(support::WaitAtMost(child, timeBound), 1);
    EXPECT_EQ(support::ReadFile(big + ".err"),
              "query2aql: " + big + ": too large: the reader takes at most 4294967295 bytes\n");
    support::Finish(child);
}

// Endless or huge inputs with too little memory to hold them: a clear line
// and status 1, never an abort. In --lines mode the line that does not fit
// is that line's error, and the lines after it are converted.
TEST(Failures, InputsThatDoNotFitInMemory) {
    if (support::UnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
    constexpr std::size_t addressSpace = std::size_t{256} << 20;
    {
        SCOPED_TRACE("one endless document");
        const std::string err = support::TempFile("zero.err", "");
        Child child = support::Spawn({.Path = cmdtest::commandPath,
                                      .Args = {"/dev/zero"},
                                      .StdoutPath = "/dev/null",
                                      .StderrPath = err,
                                      .AddressSpace = addressSpace});
        EXPECT_EQ(support::WaitAtMost(child, timeBound), 1);
        EXPECT_EQ(support::ReadFile(err), "query2aql: /dev/zero: Cannot allocate memory\n");
        support::Finish(child);
    }
    for (const std::string jobs : {"1", "3"}) {
        SCOPED_TRACE("a line longer than memory holds, between good lines, --jobs " + jobs);
        const std::string err = support::TempFile("long.err", "");
        Child child = support::Spawn({.Path = cmdtest::commandPath,
                                      .Args = {"--lines", "--jobs", jobs},
                                      .StderrPath = err,
                                      .AddressSpace = addressSpace});
        std::string got;
        std::thread reader([&] {
            char chunk[4096];
            ssize_t count;
            while ((count = read(child.Out, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(count));
        });
        const std::string block(1 << 20, 'x');
        bool fed = writeAll(child.In, goodLine);
        for (int i = 0; i < 400 && fed; ++i) fed = writeAll(child.In, block);
        fed = fed && writeAll(child.In, "\n") && writeAll(child.In, goodLine);
        EXPECT_TRUE(fed);
        close(child.In);
        child.In = -1;
        EXPECT_EQ(support::WaitAtMost(child, timeBound), 1);
        reader.join();
        EXPECT_EQ(got, std::string(goodLineResult) + R"({"error":"out of memory","line":2})" + "\n" +
                           std::string(goodLineResult));
        EXPECT_EQ(support::ReadFile(err), "query2aql: <stdin>: line 2: out of memory\n");
        support::Finish(child);
    }
}

// One endless line that memory cannot hold: its error is said once, at
// once, and the rest of it is read past in bounded memory until a signal
// ends the run.
TEST(Failures, AnEndlessLineIsRefusedAtOnce) {
    if (support::UnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
    for (const std::string jobs : {"1", "3"}) {
        SCOPED_TRACE("--jobs " + jobs);
        const std::string out = support::TempFile("endless.out", "");
        const std::string err = support::TempFile("endless.err", "");
        Child child = support::Spawn({.Path = cmdtest::commandPath,
                                      .Args = {"--lines", "--jobs", jobs, "/dev/zero"},
                                      .StdoutPath = out,
                                      .StderrPath = err,
                                      .AddressSpace = std::size_t{256} << 20});
        const std::string refused = "query2aql: /dev/zero: line 1: out of memory\n";
        const auto deadline = std::chrono::steady_clock::now() + timeBound;
        while (support::ReadFile(err).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(support::ReadFile(err), refused);
        // Still reading past it, in the room it had before the line.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(support::WaitAtMost(child, std::chrono::milliseconds(0)), support::killedAtTheBound);
        EXPECT_EQ(support::ReadFile(out), "{\"error\":\"out of memory\",\"line\":1}\n");
        support::Finish(child);
    }
}

// A non-blocking standard input that is empty for a while is waited on.
TEST(Failures, ANonBlockingInputIsWaitedOn) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--lines", "--compact"}}) {
        SCOPED_TRACE(args.empty() ? "one document" : "lines");
        const std::string err = support::TempFile("nonblocking.err", "");
        const std::string out = support::TempFile("nonblocking.out", "");
        Child child = support::Spawn({.Path = cmdtest::commandPath,
                                      .Args = args,
                                      .StdoutPath = out,
                                      .StderrPath = err,
                                      .NonBlockingStdin = true});
        // Long enough that the command finds the pipe empty, in two pieces.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(writeAll(child.In, goodLine.substr(0, 5)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(writeAll(child.In, goodLine.substr(5)));
        close(child.In);
        child.In = -1;
        EXPECT_EQ(support::WaitAtMost(child, timeBound), 0);
        EXPECT_EQ(support::ReadFile(err), "");
        EXPECT_NE(support::ReadFile(out), "");
        support::Finish(child);
    }
}

// Control characters in a file name are written as escapes: every
// diagnostic stays one line.
TEST(Failures, FileNamesWithControlCharactersStayOnOneLine) {
    const std::string folder = support::TempFile("x", "").substr(0, support::TempFile("x", "").rfind('/'));
    const std::string missing = folder + "/a\nb\tc\x1b.json";
    const std::string escaped = folder + "/a\\nb\\tc\\u001b.json";
    const std::string present = support::TempFile("d\ne.jsonl", "{\"limit\":\"x\"}\n");
    const std::string presentEscaped = folder + "/d\\ne.jsonl";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{missing}, "query2aql: " + escaped + ": No such file or directory\n"},
        {{"--lines", missing}, "query2aql: " + escaped + ": No such file or directory\n"},
        {{"--lines", present}, "query2aql: " + presentEscaped + ": line 1: limit: want integer, got string\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const support::Outcome got = cmdtest::RunCommand(c.args);
        EXPECT_EQ(got.Status, 1);
        EXPECT_EQ(got.Stderr, c.err);
    }
}

}  // namespace

// --budget sets how much record a document byte may make: a document of
// empty constraints, whose record takes some forty times its size, is
// refused under the default budget and converted under a larger one.
TEST(Budget, BoundsTheRecordADocumentMakes) {
    std::string document = R"({"return":{"entities":[0]},"entities":[{"type":"a","constraints":[{})";
    for (int i = 0; i < 700'000; ++i) document += ",{}";
    document += "]}]}";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{}, 1}, {{"--budget", "0"}, 1}, {{"--budget=60"}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const support::Outcome got = cmdtest::RunCommand(c.args, document, "/dev/null");
        EXPECT_EQ(got.Status, c.status) << got.Stderr;
        if (c.status == 1) {
            EXPECT_TRUE(got.Stderr.starts_with("query2aql: <stdin>: entities[0].constraints: the record outgrows"))
                << got.Stderr;
        }
    }
    EXPECT_EQ(cmdtest::RunCommand({"--budget", "x"}, "{}").Status, 2);
}
