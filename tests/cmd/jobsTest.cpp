// --jobs: the output, the diagnostics and the status of any number of
// threads are exactly those of one thread, on the built-in documents,
// generated ones and lines that fail in every way.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/recordJson.h"
#include "query2aql/json/unmarshal.h"
#include "tests/cmd/command.h"
#include "tests/support/references.h"

using namespace query2aql;

namespace {

using support::Outcome;
using cmdtest::RunCommand;

// A document on one line: outside its strings the documents hold only
// blanks, tabs and line feeds, and inside them JSON escapes line feeds.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\t') c = ' ';
    return text;
}

// Lines of every kind, a few thousand of them so that they fill many
// batches: the built-in documents; records made from them with odd limits,
// ends, depths and match types, written with odd spellings; and lines that
// are blank, no JSON, no UTF-8, refused, or long.
std::string mixedInput() {
    std::mt19937_64 random(17);
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<entity::IncomingQueryJSON> records;
    std::string input;
    for (const support::Reference& reference : support::References()) {
        input += oneLine(std::string(reference.Document)) + "\n";
        entity::IncomingQueryJSON record;
        if (json::Unmarshal(reference.Document, record)) records.push_back(record);
    }
    const std::vector<std::string> odd = {
        "", "not json", "{\"limit\":\"x\"}", "{\"a\":1}\xc3", "{\"return\":{\"entities\":[4]}}", "[]", "{}",
        "{\"entites\":[],\"modifiers\":[{},{}]}",
        "{\"databaseName\":\"" + std::string(100000, 'd') + "\"}",
    };
    const std::vector<std::string> matchTypes = {"EQ", "GT", "contains", "bogus", "NEQ", ""};
    for (int round = 0; round < 150; ++round) {
        for (entity::IncomingQueryJSON record : records) {
            record.Limit = std::vector<std::int64_t>{-5, -1, 0, 1, 5000}[pick(5)];
            for (entity::QueryRelationStruct& relation : record.Relations) {
                relation.EntityTo = static_cast<std::int64_t>(pick(record.Entities.size() + 3)) - 2;
                relation.Depth = {static_cast<std::int64_t>(pick(5)) - 1, static_cast<std::int64_t>(pick(5)) - 1};
            }
            for (entity::QueryEntityStruct& entity : record.Entities)
                for (entity::QueryConstraintStruct& constraint : entity.Constraints)
                    constraint.MatchType = matchTypes[pick(matchTypes.size())];
            input += oneLine(fuzzkit::WriteDocument(record, pick)) + "\n";
        }
        input += odd[pick(odd.size())] + "\n";
    }
    return input;
}

TEST(Jobs, AnyNumberOfThreadsWritesWhatOneDoes) {
    const std::string input = mixedInput();
    const std::string file = support::TempFile("mixed.jsonl", input);
    const std::string half = support::TempFile("half.jsonl", input.substr(0, input.size() / 2));
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{}, {"--compact"}, {"--strict"}, {"--quiet"}}) {
        SCOPED_TRACE(testing::PrintToString(flags));
        std::vector<std::string> args = {"--lines", file, file + ".missing", half, "-"};
        args.insert(args.end(), flags.begin(), flags.end());
        const Outcome one = RunCommand(args, input);
        EXPECT_EQ(one.Status, 1);
        const auto lines = [](std::string_view text) { return std::ranges::count(text, '\n'); };
        EXPECT_EQ(lines(one.Stdout), 2 * lines(input) + lines(input.substr(0, input.size() / 2)) + 1)
            << "one result line for every input line";
        for (const std::string jobs : {"2", "4", "0"}) {
            SCOPED_TRACE("--jobs " + jobs);
            std::vector<std::string> threaded = args;
            threaded.insert(threaded.end(), {"--jobs", jobs});
            const Outcome many = RunCommand(threaded, input);
            EXPECT_EQ(many.Status, one.Status);
            EXPECT_TRUE(many.Stdout == one.Stdout) << "the output differs";
            EXPECT_TRUE(many.Stderr == one.Stderr) << "the diagnostics differ";
        }
    }
}

// Lines longer than a block of input, among short ones and on their own,
// with and without a final line feed: each is converted whole, once, in its
// place, and the batches end where one thread ends them.
TEST(Jobs, LinesLongerThanABlockAreConvertedInTheirPlace) {
    const std::string valid = "{\"databaseName\":\"" + std::string(3 << 20, 'd') + "\",\"entities\":[{\"type\":\"a\"}]}";
    const std::string invalid = "{\"limit\":\"" + std::string(2 << 20, 'x') + "\"}";
    std::string shortLines;
    for (int i = 0; i < 3000; ++i) shortLines += i % 7 == 0 ? "{\"limit\":\"x\"}\n" : "{\"entities\":[{\"type\":\"a\"}]}\n";
    const std::string input = valid + "\n" + invalid + "\n" + shortLines + valid + "\n" + valid + "\n" + shortLines + invalid;
    const std::string file = support::TempFile("long.jsonl", input);
    const auto merged = [&file](const std::string& jobs) {
        return support::Run({.Path = "/bin/sh",
                             .Args = {"-c", "exec \"$0\" \"$@\" 2>&1", cmdtest::commandPath, "--lines", "--jobs", jobs, file}});
    };
    const Outcome one = RunCommand({"--lines", file});
    EXPECT_EQ(std::ranges::count(one.Stdout, '\n'), 2 * 3000 + 5);
    const Outcome oneMerged = merged("1");
    for (const std::string jobs : {"2", "4"}) {
        SCOPED_TRACE("--jobs " + jobs);
        const Outcome many = RunCommand({"--lines", "--jobs", jobs, file});
        EXPECT_EQ(many.Status, one.Status);
        EXPECT_TRUE(many.Stdout == one.Stdout) << "the output differs";
        EXPECT_TRUE(many.Stderr == one.Stderr) << "the diagnostics differ";
        EXPECT_TRUE(merged(jobs).Stdout == oneMerged.Stdout) << "the merged output differs";
    }
}

// With both streams to one file, diagnostics and results interleave batch
// by batch, at the same boundaries whatever the number of threads.
TEST(Jobs, BothStreamsToOneFileInterleaveAsOneThreadDoes) {
    const std::string file = support::TempFile("mixed.jsonl", mixedInput());
    const auto merged = [&file](const std::string& jobs, const std::string& flag) {
        return support::Run({.Path = "/bin/sh",
                             .Args = {"-c", "exec \"$0\" \"$@\" 2>&1", cmdtest::commandPath, "--lines", "--jobs", jobs,
                                      flag, file, file}});
    };
    for (const std::string flag : {"--strict", "--compact"}) {
        SCOPED_TRACE(flag);
        const Outcome one = merged("1", flag);
        EXPECT_EQ(one.Status, 1);
        EXPECT_NE(one.Stdout.find("query2aql: "), std::string::npos);
        for (const std::string jobs : {"2", "4", "0"}) {
            SCOPED_TRACE("--jobs " + jobs);
            const Outcome many = merged(jobs, flag);
            EXPECT_EQ(many.Status, one.Status);
            EXPECT_TRUE(many.Stdout == one.Stdout) << "the merged output differs";
        }
    }
}

// A failed write ends the run after the same diagnostics for any number of
// threads: those of the batches before it and of the batch whose results
// failed, then the write error.
TEST(Jobs, AfterAFailedWriteTheDiagnosticsAreThoseOfOneThread) {
    const std::string file = support::TempFile("mixed.jsonl", mixedInput());
    const auto failing = [&file](const std::string& jobs, bool closedPipe) {
        const std::string err = support::TempFile("failed.err", "");
        support::Child child = support::Spawn({.Path = cmdtest::commandPath,
                                               .Args = {"--lines", "--jobs", jobs, file},
                                               .StdoutPath = closedPipe ? "" : "/dev/full",
                                               .StderrPath = err,
                                               .IgnoreBrokenPipe = true});
        if (closedPipe) {
            close(child.Out);
            child.Out = -1;
        }
        const int status = support::WaitAtMost(child, std::chrono::seconds(60));
        support::Finish(child);
        return std::pair(status, support::ReadFile(err));
    };
    for (const bool closedPipe : {false, true}) {
        SCOPED_TRACE(closedPipe ? "closed pipe" : "full device");
        const auto one = failing("1", closedPipe);
        EXPECT_EQ(one.first, 1);
        EXPECT_TRUE(one.second.ends_with(closedPipe ? "query2aql: write error: Broken pipe\n"
                                                    : "query2aql: write error: No space left on device\n"));
        for (const std::string jobs : {"4", "8"}) {
            SCOPED_TRACE("--jobs " + jobs);
            const auto many = failing(jobs, closedPipe);
            EXPECT_EQ(many.first, one.first);
            EXPECT_TRUE(many.second == one.second) << "the diagnostics differ: " << std::ranges::count(many.second, '\n')
                                                   << " lines against " << std::ranges::count(one.second, '\n');
        }
    }
}

// A write that fails while the input waits, open and idle, ends the run at
// once: the reader's wait is cut short.
TEST(Jobs, AFailedWriteEndsAWaitForInput) {
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("--jobs " + jobs);
        const std::string err = support::TempFile("idle.err", "");
        support::Child child = support::Spawn({.Path = cmdtest::commandPath,
                                               .Args = {"--lines", "--jobs", jobs},
                                               .StdoutPath = "/dev/full",
                                               .StderrPath = err});
        ASSERT_EQ(write(child.In, "{}\n", 3), 3);
        // Standard input stays open: only the failed write can end the run.
        EXPECT_EQ(support::WaitAtMost(child, std::chrono::seconds(10)), 1);
        EXPECT_EQ(support::ReadFile(err), "query2aql: write error: No space left on device\n");
        support::Finish(child);
    }
}

// A reader that goes away early: the threads stop at the failed write, as
// one thread does, and what was written is the start of the whole output.
TEST(Jobs, StopWhenThePipeCloses) {
    const std::string file = support::TempFile("mixed.jsonl", mixedInput());
    const std::string whole = RunCommand({"--lines", file}).Stdout;
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("--jobs " + jobs);
        const std::string err = support::TempFile("closed.err", "");
        support::Child child = support::Spawn({.Path = cmdtest::commandPath,
                                               .Args = {"--lines", "-j", jobs, file},
                                               .StderrPath = err,
                                               .IgnoreBrokenPipe = true});
        std::string got;
        char chunk[4096];
        ssize_t count;
        while (got.size() < (1 << 16) && (count = read(child.Out, chunk, sizeof chunk)) > 0)
            got.append(chunk, static_cast<std::size_t>(count));
        close(child.Out);
        child.Out = -1;
        EXPECT_EQ(support::WaitAtMost(child, std::chrono::seconds(60)), 1);
        EXPECT_TRUE(support::ReadFile(err).ends_with("query2aql: write error: Broken pipe\n"));
        EXPECT_TRUE(whole.starts_with(got));
        support::Finish(child);
    }
}

}  // namespace
