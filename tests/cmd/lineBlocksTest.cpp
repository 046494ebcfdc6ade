// The reader of --jobs: its blocks hold the lines the one-thread reader
// gives, whole and in order, wherever the line feeds fall against the
// blocks; it stops before a wait for input, and a wait ends when cancelled.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/lineBlocks.h"
#include "cmd/stream.h"
#include "tests/support/files.h"

namespace {

using Lines = std::vector<std::string>;
using Status = cmd::LineBlockReader::Status;

constexpr std::size_t noLimit = std::size_t{1} << 30;

// The lines of a file as the one-thread reader gives them, each refused one
// as "<refused>".
Lines linesOfLineReader(const std::string& path, std::size_t maxLine) {
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    cmd::LineReader reader(fd, nullptr, maxLine);
    Lines lines;
    std::string_view line;
    for (cmd::LineReader::Status status; (status = reader.Next(line)) != cmd::LineReader::Status::End;) {
        if (status == cmd::LineReader::Status::Failed) break;
        lines.emplace_back(status == cmd::LineReader::Status::Line ? std::string(line) : "<refused>");
    }
    close(fd);
    return lines;
}

// The lines of a file as the blocks hold them, checking each block: whole
// lines, readable padding after them, and a grown block holding one line.
Lines linesOfBlocks(const std::string& path, std::size_t maxLine) {
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    cmd::LineBlockReader reader(fd, maxLine, -1);
    cmd::LineBlock block;
    Lines lines;
    for (Status status = Status::Lines; status != Status::End && status != Status::Failed;) {
        status = reader.Read(block);
        if (status == Status::TooLong || status == Status::NoMemory) {
            EXPECT_TRUE(block.Lines().empty());
            lines.emplace_back("<refused>");
            continue;
        }
        const std::string_view text = block.Lines();
        EXPECT_TRUE(text.empty() || text.ends_with('\n')) << "a cut line";
        // The sanitizers report a read past the buffer.
        const std::string padding(text.data() + text.size(), cmd::LineReader::Padding);
        const std::size_t before = lines.size();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t feed = text.find('\n', at);
            lines.emplace_back(text.substr(at, feed - at));
            EXPECT_LE(feed - at, maxLine);
            at = feed + 1;
        }
        if (block.Grown()) {
            EXPECT_EQ(lines.size(), before + 1) << "a grown block holds its long line alone";
        }
    }
    close(fd);
    return lines;
}

TEST(LineBlocks, HoldTheLinesOfTheOneThreadReader) {
    const std::size_t room = cmd::LineBlock::Room;
    // Short lines over many blocks, so that some end at a block's end.
    std::string shortLines;
    for (int i = 0; i < 60000; ++i) shortLines += std::string(static_cast<std::size_t>(i % 47), static_cast<char>('a' + i % 26)) + "\n";
    const std::string longer(room * 5 / 2, 'x');  // grows a block twice
    const struct {
        const char* name;
        std::string in;
        std::size_t limit = noLimit;
    } cases[] = {
        {"empty", ""},
        {"blank lines", "\n\na\n\n"},
        {"no final line feed", "a\nb"},
        {"NUL and carriage return kept", std::string("a\0b\r\n", 5)},
        {"short lines", shortLines},
        {"a line filling a block exactly", std::string(room - 1, 'f') + "\nb\n"},
        {"a line one byte too long for a block", std::string(room, 'f') + "\nb\n"},
        {"long lines after short ones", "s\n" + longer + "\n" + longer + "\n" + shortLines + longer},
        {"a long line first, lines right after it", longer + "\n" + shortLines.substr(0, room / 4)},
        {"over the limit", "abc\nabcd\nab\nabcdef", 3},
        {"over the limit, many blocks long", "a\n" + longer + "\nb\n" + longer + "\nc\n", room + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = support::TempFile("blocks.txt", c.in);
        EXPECT_EQ(linesOfBlocks(path, c.limit), linesOfLineReader(path, c.limit));
    }
}

// Before a read that would wait, the lines read so far are given, once;
// the next Read waits, and goes on with the unfinished line.
TEST(LineBlocks, PauseBeforeAWaitForInput) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], "a\nb", 3), 3);
    cmd::LineBlockReader reader(pipeFds[0], noLimit, -1);
    cmd::LineBlock block;
    EXPECT_EQ(reader.Read(block), Status::Paused);
    EXPECT_EQ(block.Lines(), "a\n");
    ASSERT_EQ(write(pipeFds[1], "c\n", 2), 2);
    close(pipeFds[1]);
    EXPECT_EQ(reader.Read(block), Status::End);
    EXPECT_EQ(block.Lines(), "bc\n");
    close(pipeFds[0]);
}

// A line longer than a block, coming through a pipe in pieces: the pauses
// while it comes give no lines and leave it where it grows.
TEST(LineBlocks, PausesInALongLineKeepItInItsBlock) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string longLine(3 * cmd::LineBlock::Room, 'x');
    std::thread writer([&] {
        const std::string input = "a\n" + longLine + "\nb\n";
        for (std::size_t at = 0; at < input.size(); at += 4096) {
            const std::string_view piece = std::string_view(input).substr(at, 4096);
            if (write(pipeFds[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
            if (at % (1 << 18) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close(pipeFds[1]);
    });
    cmd::LineBlockReader reader(pipeFds[0], noLimit, -1);
    cmd::LineBlock block;
    std::string lines;
    int emptyPauses = 0;
    for (Status status = Status::Lines; status != Status::End && status != Status::Failed;) {
        status = reader.Read(block);
        if (status == Status::Paused && block.Lines().empty()) ++emptyPauses;
        lines += block.Lines();
    }
    writer.join();
    close(pipeFds[0]);
    EXPECT_TRUE(lines == "a\n" + longLine + "\nb\n") << lines.size() << " bytes";
    EXPECT_GT(emptyPauses, 0) << "the pipe never ran dry";
}

// A wait for input ends once the cancelling descriptor is readable; a read
// that fails says why.
TEST(LineBlocks, ReadsEndOnCancelAndOnFailure) {
    int input[2];
    int cancel[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(cancel), 0);
    cmd::LineBlockReader waiting(input[0], noLimit, cancel[0]);
    cmd::LineBlock block;
    EXPECT_EQ(waiting.Read(block), Status::Paused);
    ASSERT_EQ(write(cancel[1], "", 1), 1);
    EXPECT_EQ(waiting.Read(block), Status::Failed);
    EXPECT_EQ(waiting.Errno(), ECANCELED);
    for (int fd : {input[0], input[1], cancel[0], cancel[1]}) close(fd);

    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    cmd::LineBlockReader failing(folder, noLimit, -1);
    EXPECT_EQ(failing.Read(block), Status::Failed);
    EXPECT_EQ(failing.Errno(), EISDIR);
    close(folder);
}

}  // namespace
