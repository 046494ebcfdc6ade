// Reading and writing file descriptors for the command: a whole input, input
// line by line, and buffered output.
//
//   cmd::Output out(STDOUT_FILENO);
//   cmd::LineReader in(STDIN_FILENO, [&] { out.Flush(); }, cmd::LargestDocument());
//   std::string_view line;
//   while (in.Next(line) == cmd::LineReader::Status::Line) out.Buffer().append(line);
//   out.Flush();
//
// Failures are errno values; nothing here prints. A descriptor opened
// non-blocking is waited on (poll) where a read or write would fail with
// EAGAIN, so it behaves as a blocking one.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cmd {

// Opens path for reading (close-on-exec, retried after a signal); the
// descriptor, or the errno of the failure.
[[nodiscard]] std::expected<int, int> OpenInput(const std::string& path);

// Reads fd to its end into text (which is cleared first). Fails with the
// errno of a failed read, EFBIG when the input holds more than `limit` bytes
// (a regular file is refused on its size alone, before anything is read, and
// no more than limit + 1 bytes of any input are ever held), or ENOMEM when
// the room for it cannot be had.
[[nodiscard]] std::expected<void, int> ReadAll(int fd, std::string& text, std::size_t limit);

// Splits the input of a file descriptor into lines. A line ends at a line
// feed, which is not part of it; a last line without one still counts, and a
// final line feed does not start another line. The buffer grows to hold the
// longest line and is kept, so memory follows the longest line, not the input.
// A line longer than the limit, or one the buffer cannot grow to hold, is
// read past and reported in its place, and the lines after it follow as
// usual. Every line is followed in the buffer by at least Padding readable
// bytes (of any value), which lets a parser that reads past a text's end take
// the line where it lies instead of copying it.
class LineReader {
public:
    enum class Status {
        Line,      // the next Line is in `Line`
        TooLong,   // the next Line is longer than the limit; it was read past
        NoMemory,  // the buffer could not grow to hold the next Line; it was read past
        End,       // after the last Line
        Failed,    // a read Failed (see Errno)
    };

    static constexpr std::size_t Padding = 64;

    // beforeBlocking is called when the next read would wait for input, so a
    // caller can flush what it has buffered and a pipe sees results promptly.
    // Lines are at most maxLine bytes.
    LineReader(int fd, std::function<void()> beforeBlocking, std::size_t maxLine);

    // The next line, valid until the next call, or what took its place.
    [[nodiscard]] Status Next(std::string_view& line);

    [[nodiscard]] int Errno() const noexcept { return errno_; }

private:
    bool fill();          // reads more input after the unfinished line; false at its end or on failure
    bool grow() noexcept;  // makes room for a read; false when the room cannot be had
    Status skipLine(Status reason);  // reads past the rest of the unfinished line

    int fd_;
    std::function<void()> beforeBlocking_;
    std::size_t maxLine_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;    // start of the unfinished line
    std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line feed
    std::size_t end_ = 0;      // end of the input read so far
    bool atEnd_ = false;
    int errno_ = 0;
};

// Buffered output to a file descriptor. The first failed write is kept and
// everything after it is dropped.
class Output {
public:
    explicit Output(int fd);

    // The pending output, to append to.
    [[nodiscard]] std::string& Buffer() noexcept { return buffer_; }

    // Whether the pending output has grown large enough to be written.
    [[nodiscard]] bool Full() const noexcept;

    // Writes the pending output.
    void Flush();

    // 0, or the errno of the first failed write.
    [[nodiscard]] int Errno() const noexcept { return errno_; }

private:
    int fd_;
    std::string buffer_;
    int errno_ = 0;
};

// Writes all of text to fd; the errno of a failed write otherwise.
[[nodiscard]] std::expected<void, int> WriteAll(int fd, std::string_view text);

}  // namespace cmd
