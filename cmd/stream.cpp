#include "cmd/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmd {
namespace {

constexpr std::size_t readSize = 1 << 16;          // bytes asked of one read
constexpr std::size_t initialCapacity = 1 << 18;   // the line buffer to begin with
constexpr std::size_t outputFlushSize = 1 << 16;   // pending output that is written at once

// Polls fd for events, waiting at most timeout milliseconds (-1: for ever);
// whether they came.
bool ready(int fd, short events, int timeout) {
    struct pollfd wanted = {.fd = fd, .events = events, .revents = 0};
    int count;
    do count = poll(&wanted, 1, timeout);
    while (count < 0 && errno == EINTR);
    return count != 0;
}

// true when a read of fd would wait: no input is ready and the end is not reached.
bool wouldBlock(int fd) { return !ready(fd, POLLIN, 0); }

bool isAgain(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// read(2) that waits on a non-blocking descriptor instead of failing, and
// goes on after a signal.
ssize_t readSome(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t count = read(fd, into, size);
        if (count >= 0) return count;
        if (errno == EINTR) continue;
        if (!isAgain(errno)) return count;
        ready(fd, POLLIN, -1);
    }
}

}  // namespace

std::expected<int, int> OpenInput(const std::string& path) {
    int fd;
    do fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<void, int> ReadAll(int fd, std::string& text, std::size_t limit) {
    text.clear();
    std::size_t size = 0;
    try {
        // A regular file tells its size: refused at once when too large, else
        // room for all of it and for the read that finds its end, instead of
        // doubling the room as it fills.
        struct stat status;
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            if (static_cast<std::uintmax_t>(status.st_size) > limit) return std::unexpected(EFBIG);
            text.resize(static_cast<std::size_t>(status.st_size) + readSize);
        }
        // Never more than limit + 1 bytes: one past the limit tells that the
        // input is too large.
        const std::size_t most = limit + 1;
        for (;;) {
            if (text.size() - size < readSize && text.size() < most)
                text.resize(std::min(size + std::max(readSize, size), most));
            const ssize_t count = readSome(fd, text.data() + size, std::min(text.size(), most) - size);
            if (count < 0) {
                const int error = errno;
                text = {};
                return std::unexpected(error);
            }
            if (count == 0) break;
            size += static_cast<std::size_t>(count);
            if (size > limit) {
                text = {};
                return std::unexpected(EFBIG);
            }
        }
    } catch (const std::bad_alloc&) {
        text = {};
        return std::unexpected(ENOMEM);
    }
    text.resize(size);
    return {};
}

LineReader::LineReader(int fd, std::function<void()> beforeBlocking, std::size_t maxLine)
    : fd_(fd),
      beforeBlocking_(std::move(beforeBlocking)),
      maxLine_(maxLine),
      // Zeroed, so that the padding after the input is never unset memory.
      buffer_(std::make_unique<char[]>(std::min(initialCapacity, maxLine + 1 + Padding))),
      capacity_(std::min(initialCapacity, maxLine + 1 + Padding)) {}

LineReader::Status LineReader::Next(std::string_view& line) {
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const std::size_t pending = end_ - begin_;
        if (const void* feed = std::memchr(start + scanned_, '\n', pending - scanned_)) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
            if (length > maxLine_) {
                begin_ += length + 1;
                scanned_ = 0;
                return Status::TooLong;
            }
            line = std::string_view(start, length);
            begin_ += length + 1;
            scanned_ = 0;
            return Status::Line;
        }
        scanned_ = pending;
        if (pending > maxLine_) return skipLine(Status::TooLong);
        if (!grow()) return skipLine(Status::NoMemory);
        if (!fill()) {
            if (errno_ != 0) return Status::Failed;
            if (begin_ == end_) return Status::End;
            line = std::string_view(buffer_.get() + begin_, end_ - begin_);
            begin_ = end_;
            scanned_ = 0;
            return Status::Line;
        }
    }
}

bool LineReader::grow() noexcept {
    // Move the unfinished line to the front, and grow the buffer when the
    // line fills most of it, up to the room for the longest line, one byte
    // more that tells it is too long, and the padding.
    const std::size_t pending = end_ - begin_;
    if (begin_ != 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
        begin_ = 0;
        end_ = pending;
    }
    const std::size_t most = maxLine_ + 1 + Padding;
    if (capacity_ - end_ >= readSize + Padding || capacity_ >= most) return true;
    const std::size_t capacity = std::min(capacity_ * 2, most);
    std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]());
    if (grown == nullptr) return false;
    std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
    return true;
}

bool LineReader::fill() {
    if (atEnd_ || errno_ != 0) return false;
    if (beforeBlocking_ && wouldBlock(fd_)) beforeBlocking_();
    const ssize_t count = readSome(fd_, buffer_.get() + end_, capacity_ - Padding - end_);
    if (count > 0) {
        end_ += static_cast<std::size_t>(count);
        return true;
    }
    if (count == 0)
        atEnd_ = true;
    else
        errno_ = errno;
    return false;
}

LineReader::Status LineReader::skipLine(Status reason) {
    // What is held of the line is let go, and the input read in the room
    // there is until a line feed; the line after it is kept.
    for (;;) {
        begin_ = end_ = scanned_ = 0;
        if (!fill()) return reason;  // the end or a failure, which the next call tells
        if (const void* feed = std::memchr(buffer_.get(), '\n', end_)) {
            begin_ = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.get()) + 1;
            return reason;
        }
    }
}

Output::Output(int fd) : fd_(fd) { buffer_.reserve(2 * outputFlushSize); }

bool Output::Full() const noexcept { return buffer_.size() >= outputFlushSize; }

void Output::Flush() {
    if (errno_ == 0 && !buffer_.empty()) {
        if (auto written = WriteAll(fd_, buffer_); !written) errno_ = written.error();
    }
    buffer_.clear();
}

std::expected<void, int> WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            if (isAgain(errno)) {
                ready(fd, POLLOUT, -1);
                continue;
            }
            return std::unexpected(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

}  // namespace cmd
