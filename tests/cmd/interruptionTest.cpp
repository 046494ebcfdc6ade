// Signals that stop the command, sent at random moments of many short runs:
// whenever one comes, the output holds whole lines only, the start of what
// the whole run writes; standard error says once after which input line the
// command stopped; and the status is 128 + the signal's number.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/command.h"
#include "tests/support/references.h"

namespace {

using support::Child;
using support::Outcome;

constexpr std::chrono::seconds timeBound{60};  // only keeps a broken build from hanging the suite

// Waits until the command has its handler for the signal, so that the
// signal is the command's to handle and not the default's; false when it
// never comes.
bool catches(int pid, int signal) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (!line.starts_with("SigCgt:")) continue;
            if ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Lines enough for a run of some tens of milliseconds: the built-in
// documents, each on one line, and lines that fail, so that standard error
// has lines of its own to cut.
std::string manyLines() {
    std::string block;
    for (const support::Reference& reference : support::References()) {
        std::string line(reference.Document);
        for (char& c : line)
            if (c == '\n' || c == '\t') c = ' ';
        block += line + "\n";
    }
    block += "not json\n{\"entites\":[]}\n";
    std::string lines;
    for (int i = 0; i < 4000; ++i) lines += block;
    return lines;
}

// One document whose text has many lines and takes some tens of
// milliseconds to make.
std::string largeDocument() {
    std::string entities, returned;
    for (int i = 0; i < 60000; ++i) {
        if (i != 0) {
            entities += ',';
            returned += ',';
        }
        entities += R"({"type":"airports","constraints":[{"attribute":"state","value":"HI","dataType":"string","matchType":"exact"}]})";
        returned += std::to_string(i);
    }
    return R"({"return":{"entities":[)" + returned + R"(]},"entities":[)" + entities + "]}";
}

// The number of line feeds in text.
long long lineCount(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// Checks a run stopped by `signal` against the whole run's outcome; whether
// the signal stopped it, rather than coming after its end.
bool expectStoppedAtALine(const Outcome& whole, const std::string& out, const std::string& err, int status,
                          int signal, const std::string& name, bool lines) {
    EXPECT_TRUE(out.empty() || out.ends_with('\n')) << "a cut line: " << out.substr(out.size() - std::min<std::size_t>(out.size(), 80));
    EXPECT_TRUE(whole.Stdout.starts_with(out)) << "not the start of the whole output";
    if (status == whole.Status) {
        // Done before the signal came.
        EXPECT_EQ(out, whole.Stdout);
        EXPECT_EQ(err, whole.Stderr);
        return false;
    }
    EXPECT_EQ(status, 128 + signal) << err;
    if (!err.ends_with('\n')) {
        ADD_FAILURE() << "no whole line on standard error: " << err;
        return true;
    }
    const std::size_t lastLine = err.rfind('\n', err.size() - 2) + 1;  // npos + 1 is 0
    const std::string before = err.substr(0, lastLine);
    EXPECT_TRUE(whole.Stderr.starts_with(before)) << "the diagnostics are not the start of the whole run's";
    std::string where = "interrupted";
    if (lines) {
        const long long written = lineCount(out);
        where = written == 0 ? "interrupted before line 1" : "interrupted after line " + std::to_string(written);
    }
    EXPECT_EQ(err.substr(lastLine), "query2aql: " + name + ": " + where + ": " + strsignal(signal) + "\n");
    return true;
}

TEST(Interruption, OutputHoldsWholeLinesWheneverTheSignalComes) {
    const std::string linesFile = support::TempFile("interrupted.jsonl", manyLines());
    const std::string documentFile = support::TempFile("interrupted.json", largeDocument());
    const struct {
        std::vector<std::string> args;
        std::string name;
        bool lines;
    } modes[] = {
        {{"--lines", linesFile}, linesFile, true},
        {{"--lines", "--jobs", "4", linesFile}, linesFile, true},
        {{"--lines", "--compact", "--jobs", "3", linesFile}, linesFile, true},
        {{documentFile}, documentFile, false},
        {{"--compact", documentFile}, documentFile, false},
    };
    std::vector<Outcome> wholes;
    for (const auto& mode : modes) wholes.push_back(cmdtest::RunCommand(mode.args));
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::mt19937 random(29);
    const std::string outFile = support::TempFile("interrupted.out", "");
    const std::string errFile = support::TempFile("interrupted.err", "");
    int stopped = 0;
    for (int run = 0; run < 60; ++run) {
        const std::size_t m = static_cast<std::size_t>(run) % std::size(modes);
        const int signal = signals[static_cast<std::size_t>(run / 5) % std::size(signals)];
        // Into a pipe that is read only after the signal, the command waits
        // with a write half done.
        const bool piped = (run / 15) % 2 == 1;
        SCOPED_TRACE(testing::Message() << "run " << run << ": " << testing::PrintToString(modes[m].args) << ", "
                                        << strsignal(signal) << (piped ? ", into a pipe" : ", into a file"));
        Child child = support::Spawn({.Path = cmdtest::commandPath,
                                      .Args = modes[m].args,
                                      .StdoutPath = piped ? "" : outFile,
                                      .StderrPath = errFile});
        ASSERT_TRUE(catches(child.Pid, signal));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40'000));
        kill(child.Pid, signal);
        std::string out;
        if (piped) {
            char chunk[65536];
            for (ssize_t count; (count = read(child.Out, chunk, sizeof chunk)) > 0;)
                out.append(chunk, static_cast<std::size_t>(count));
        }
        const int status = support::WaitAtMost(child, timeBound);
        if (!piped) out = support::ReadFile(outFile);
        if (expectStoppedAtALine(wholes[m], out, support::ReadFile(errFile), status, signal, modes[m].name,
                                 modes[m].lines))
            ++stopped;
        support::Finish(child);
    }
    // The runs into a pipe cannot end before the signal: their output does
    // not fit in it.
    EXPECT_GE(stopped, 30);
}

// A signal ends a wait for input at once, in both modes: the command says
// after which line it stopped, not what a read that never returns would.
TEST(Interruption, AWaitForInputEndsAtOnce) {
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string_view outputEnd;  // read up to this before the signal
        int signal;
        std::string err;
    } cases[] = {
        {{"--lines"}, "{}\n", "\n", SIGTERM, "query2aql: <stdin>: interrupted after line 1: Terminated\n"},
        {{"--lines", "--jobs", "4"}, "{}\n", "\n", SIGINT, "query2aql: <stdin>: interrupted after line 1: Interrupt\n"},
        {{"--lines"}, "", "", SIGHUP, "query2aql: <stdin>: interrupted before line 1: Hangup\n"},
        {{}, "{\"limit\":", "", SIGINT, "query2aql: <stdin>: interrupted: Interrupt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + strsignal(c.signal));
        const std::string err = support::TempFile("waiting.err", "");
        Child child = support::Spawn({.Path = cmdtest::commandPath, .Args = c.args, .StderrPath = err});
        ASSERT_TRUE(catches(child.Pid, c.signal));
        ASSERT_EQ(write(child.In, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        std::string out;
        char byte;
        while (!c.outputEnd.empty() && !out.ends_with(c.outputEnd) && read(child.Out, &byte, 1) == 1) out += byte;
        kill(child.Pid, c.signal);
        // The test's end of standard input stays open: only the signal can end the run.
        EXPECT_EQ(support::WaitAtMost(child, std::chrono::seconds(10)), 128 + c.signal);
        EXPECT_EQ(support::ReadFile(err), c.err);
        support::Finish(child);
    }
}

// A reader that goes away is a signal too, when SIGPIPE is not ignored: the
// command says so once and ends with its status, whatever the threads.
TEST(Interruption, AClosedPipeEndsTheRunWithItsSignal) {
    const std::string file = support::TempFile("closed.jsonl", manyLines());
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("--jobs " + jobs);
        const std::string err = support::TempFile("closed.err", "");
        Child child = support::Spawn(
            {.Path = cmdtest::commandPath, .Args = {"--lines", "--jobs", jobs, file}, .StderrPath = err});
        char chunk[4096];
        EXPECT_GT(read(child.Out, chunk, sizeof chunk), 0);
        close(child.Out);
        child.Out = -1;
        EXPECT_EQ(support::WaitAtMost(child, timeBound), 128 + SIGPIPE);
        const std::string said = support::ReadFile(err);
        const std::size_t lastLine = said.rfind('\n', said.size() - 2) + 1;
        EXPECT_TRUE(said.substr(lastLine).starts_with("query2aql: " + file + ": interrupted after line "))
            << said.substr(lastLine);
        EXPECT_TRUE(said.ends_with(": Broken pipe\n"));
        EXPECT_EQ(said.find("interrupted"), lastLine + said.substr(lastLine).find("interrupted")) << "said once";
        support::Finish(child);
    }
}

}  // namespace
