// Input read in large blocks of whole lines, straight into the buffers that
// the threads of --jobs convert from. The reader reads, finds the last line
// feed of what it read and keeps the unfinished line after it for the next
// block; the lines within a block are left to the thread that converts it.
//
//   cmd::LineBlockReader reader(fd, cmd::LargestDocument(), cancel);
//   cmd::LineBlock block;
//   cmd::LineBlockReader::Status status;
//   do {
//       status = reader.Read(block);
//       ... block.Lines(): whole lines, each ending with a line feed ...
//   } while (status != cmd::LineBlockReader::Status::End && status != cmd::LineBlockReader::Status::Failed);
//
// A block is one thread's at a time: the reader's while it reads into it,
// then read-only for whoever converts and writes it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "cmd/stream.h"

namespace cmd {

// A buffer of input holding whole lines, each ending with a line feed, and
// after them at least LineReader::Padding readable bytes (of any value),
// which lets a parser that reads past a text's end take a line where it lies.
class LineBlock {
public:
    // The room for input a block has, unless one line needs more: large
    // reads, and little for the last threads to finish alone.
    static constexpr std::size_t Room = std::size_t{1} << 18;

    // The whole lines, each with its line feed.
    [[nodiscard]] std::string_view Lines() const noexcept { return {data_.get(), lines_}; }

    // Whether the block grew past Room to hold one long line, which it then
    // holds alone.
    [[nodiscard]] bool Grown() const noexcept { return capacity_ > Room + LineReader::Padding; }

    // Gives back the room a long line took; the block's lines are dropped.
    void Shrink() noexcept;

    // Drops the block's lines, keeping its room.
    void Clear() noexcept { lines_ = end_ = 0; }

private:
    friend class LineBlockReader;

    struct Free {
        void operator()(char* p) const noexcept;
    };

    std::unique_ptr<char, Free> data_;  // malloc'd, so that growing it can move its pages instead of copying them
    std::size_t capacity_ = 0;
    std::size_t lines_ = 0;  // end of the whole lines
    std::size_t end_ = 0;    // end of the input read into it
};

// Reads a file descriptor into blocks. A line ends at a line feed; a last
// line without one is given one, and a final line feed starts no other line.
// A line longer than Room is read into a block that grows to hold it alone;
// a line longer than the limit, or one no block can grow to hold, is
// refused as soon as that is known, and the next Read reads past the rest of
// it in a block of the usual room. Every line a block holds is at most the
// limit.
class LineBlockReader {
public:
    enum class Status {
        Lines,     // whole lines, and more input after them
        Paused,    // the input would wait: the lines read so far; when none, the next Read goes on in the same block
        TooLong,   // no lines: the next line is longer than the limit
        NoMemory,  // no lines: no block could grow to hold the next line
        End,       // the last lines, maybe none
        Failed,    // a read failed (see Errno; EINTR once interrupted, ECANCELED once cancelled): the lines before it, maybe none
    };

    // Lines are at most maxLine bytes. A wait for input ends once cancel (a
    // descriptor, or -1) is readable.
    LineBlockReader(int fd, std::size_t maxLine, int cancel) : fd_(fd), maxLine_(maxLine), cancel_(cancel) {}

    // Reads the next lines into block, whose earlier lines are dropped. The
    // block begins with the unfinished line the last call left; after a
    // Paused with no lines, which leaves that line where it is, block must
    // be the same one.
    [[nodiscard]] Status Read(LineBlock& block);

    [[nodiscard]] int Errno() const noexcept { return errno_; }

private:
    bool prepare(LineBlock& block) noexcept;  // room of the usual size, holding the rest of the last block
    bool grow(LineBlock& block) noexcept;     // doubles the room for a long line; false when it cannot be had
    Status refuse(LineBlock& block, Status reason) noexcept;  // drops the unfinished line, to be read past
    void keepRest(LineBlock& block);          // keeps what follows the block's lines for the next block

    int fd_;
    std::size_t maxLine_;
    int cancel_;
    std::string rest_;       // the start of the next block: an unfinished line, or lines read after a long one
    bool refused_ = false;   // the input is in the middle of a refused line
    bool paused_ = false;    // Paused was said since the last read
    bool resume_ = false;    // Paused was said with no lines: the unfinished line is still in the block
    int errno_ = 0;
};

}  // namespace cmd
