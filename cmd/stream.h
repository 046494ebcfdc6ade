// Reading and writing file descriptors for the command: a whole input, input
// line by line, output written line by line, and the signals that stop them.
//
//   cmd::CatchInterruptions();
//   cmd::LineReader in(STDIN_FILENO, [&] { ... write what is pending ...; return true; }, cmd::LargestDocument());
//   std::string_view line;
//   std::string out;
//   while (in.Next(line) == cmd::LineReader::Status::Line) out.append(line).push_back('\n');
//   std::size_t written = 0;
//   if (!cmd::WriteLines(STDOUT_FILENO, out, written) && cmd::Interruption() != 0) ... stopped after a whole line ...
//
// Failures are errno values; nothing here prints. A descriptor opened
// non-blocking is waited on (poll) where a read or write would fail with
// EAGAIN, so it behaves as a blocking one.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <signal.h>

namespace cmd {

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE, those of them not ignored
// when the command started, for the rest of the run. The first one caught is
// kept: from then on reads here fail with EINTR at once, even one that was
// waiting for input, and WriteLines begins no new line. Called once, before
// any thread starts.
void CatchInterruptions();

// 0, or the first signal caught since CatchInterruptions.
[[nodiscard]] int Interruption() noexcept;

// Keeps the signals of CatchInterruptions from the calling thread while it
// lives, and from the threads it starts meanwhile, which keep the block:
// threads that only compute leave them to the thread that reads and writes,
// whose waits they must cut short.
class InterruptionsBlocked {
public:
    InterruptionsBlocked();
    ~InterruptionsBlocked();
    InterruptionsBlocked(const InterruptionsBlocked&) = delete;
    InterruptionsBlocked& operator=(const InterruptionsBlocked&) = delete;

private:
    sigset_t saved_;
};

// Opens path for reading (close-on-exec, retried after a signal); the
// descriptor, or the errno of the failure.
[[nodiscard]] std::expected<int, int> OpenInput(const std::string& path);

// Reads fd to its end into text (which is cleared first). Fails with the
// errno of a failed read (EINTR once interrupted), EFBIG when the input holds
// more than `limit` bytes (a regular file is refused on its size alone, before
// anything is read, and no more than limit + 1 bytes of any input are ever
// held), or ENOMEM when the room for it cannot be had. Text's capacity keeps
// room after the input, the first LineReader::Padding bytes of it zeroed and
// the rest unset.
[[nodiscard]] std::expected<void, int> ReadAll(int fd, std::string& text, std::size_t limit);

// Reads what fd has, at most into.size() bytes, waiting for input as a
// blocking read does; 0 at the end of the input. Fails with the errno of a
// failed read, with EINTR once the run is interrupted, even in the middle of
// a wait, and with ECANCELED once `cancel` (a descriptor, or -1 for none) is
// readable: another thread's way to end a wait for input that may never come.
[[nodiscard]] std::expected<std::size_t, int> ReadSome(int fd, std::span<char> into, int cancel);

// Whether a read of fd would wait: no input is ready and its end is not reached.
[[nodiscard]] bool InputWaits(int fd);

// Splits the input of a file descriptor into lines. A line ends at a line
// feed, which is not part of it; a last line without one still counts, and a
// final line feed does not start another line. The buffer grows to hold the
// longest line and is kept, so memory follows the longest line, not the
// input; growing moves the line rather than copying it where the system can
// (a large buffer), so that a line is held once. A line longer than the
// limit, or one the buffer cannot grow to hold, is reported in its place as
// soon as that is known, at most limit + 1 bytes of it read; the next call
// reads past the rest of it in the room the reader starts with, and the
// lines after it follow as usual. Every line is followed in the buffer by at
// least Padding readable bytes (of any value), which lets a parser that reads
// past a text's end take the line where it lies instead of copying it.
class LineReader {
public:
    enum class Status {
        Line,      // the next Line is in `line`
        TooLong,   // the next Line is longer than the limit; `line` is empty
        NoMemory,  // the buffer could not grow to hold the next Line; `line` is empty
        End,       // after the last Line
        Failed,    // a read Failed (see Errno; EINTR once interrupted)
    };

    static constexpr std::size_t Padding = 64;

    // beforeBlocking is called when the next read would wait for input, so a
    // caller can flush what it has buffered and a pipe sees results promptly;
    // it returns whether to wait, and when it does not, the read fails with
    // ECANCELED. Lines are at most maxLine bytes.
    LineReader(int fd, std::function<bool()> beforeBlocking, std::size_t maxLine);

    // The next line, valid until the next call, or what took its place.
    [[nodiscard]] Status Next(std::string_view& line);

    [[nodiscard]] int Errno() const noexcept { return errno_; }

private:
    struct Free {
        void operator()(char* p) const noexcept;
    };

    bool fill();                // reads more input after the unfinished line; false at its end or on failure
    bool grow() noexcept;       // makes room for a read; false when the room cannot be had
    void shrink() noexcept;     // gives back the room a refused line took
    void padEnd() noexcept;     // zeroes the padding after the input read
    Status refuse(Status reason, std::string_view& line);  // lets go of the unfinished line, read past by the next call
    bool skipRefused();         // reads past the rest of a refused line; false at the end or on failure

    int fd_;
    std::function<bool()> beforeBlocking_;
    std::size_t maxLine_;
    std::unique_ptr<char, Free> buffer_;  // malloc'd, so that growing it can move its pages instead of copying them
    std::size_t capacity_;
    std::size_t begin_ = 0;    // start of the unfinished line
    std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line feed
    std::size_t end_ = 0;      // end of the input read so far
    bool refused_ = false;     // the unfinished line was refused; the rest of it is to be read past
    bool atEnd_ = false;
    int errno_ = 0;
};

// Writes text, whole lines, to fd, with written the bytes of it that went
// out. Fails with the errno of a failed write, or with EINTR once the run is
// interrupted: then no new line is begun, and a line begun is finished, so
// that what went out ends with a line feed (or is all of text).
[[nodiscard]] std::expected<void, int> WriteLines(int fd, std::string_view text, std::size_t& written);

// Writes all of text to fd, signals or not; the errno of a failed write
// otherwise. For the command's messages, each one line.
[[nodiscard]] std::expected<void, int> WriteAll(int fd, std::string_view text);

}  // namespace cmd
