#include "cmd/stream.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmd {
namespace {

constexpr std::size_t readSize = 1 << 16;          // bytes asked of one read
constexpr std::size_t initialCapacity = 1 << 18;   // the line buffer to begin with
constexpr std::size_t outputFlushSize = 1 << 16;   // pending output that is written at once

// true when a read of fd would wait: no input is ready and the end is not reached.
bool wouldBlock(int fd) {
    struct pollfd ready = {.fd = fd, .events = POLLIN, .revents = 0};
    int count;
    do count = poll(&ready, 1, 0);
    while (count < 0 && errno == EINTR);
    return count == 0;
}

}  // namespace

std::expected<void, int> ReadAll(int fd, std::string& text) {
    text.clear();
    std::size_t size = 0;
    // A regular file tells its size: room for all of it at once, and for the
    // read that finds its end, instead of doubling the room as it fills.
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        text.resize(static_cast<std::size_t>(status.st_size) + readSize);
    for (;;) {
        if (text.size() - size < readSize) text.resize(size + std::max(readSize, size));
        ssize_t count = read(fd, text.data() + size, text.size() - size);
        if (count < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            text.clear();
            return std::unexpected(error);
        }
        if (count == 0) break;
        size += static_cast<std::size_t>(count);
    }
    text.resize(size);
    return {};
}

LineReader::LineReader(int fd, std::function<void()> beforeBlocking)
    : fd_(fd),
      beforeBlocking_(std::move(beforeBlocking)),
      // Zeroed, so that the padding after the input is never unset memory.
      buffer_(std::make_unique<char[]>(initialCapacity)),
      capacity_(initialCapacity) {}

LineReader::Status LineReader::Next(std::string_view& line) {
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const std::size_t pending = end_ - begin_;
        if (const void* feed = std::memchr(start + scanned_, '\n', pending - scanned_)) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
            line = std::string_view(start, length);
            begin_ += length + 1;
            scanned_ = 0;
            return Status::line;
        }
        scanned_ = pending;
        if (!fill()) {
            if (errno_ != 0) return Status::failed;
            if (begin_ == end_) return Status::end;
            line = std::string_view(buffer_.get() + begin_, end_ - begin_);
            begin_ = end_;
            scanned_ = 0;
            return Status::line;
        }
    }
}

bool LineReader::fill() {
    if (atEnd_ || errno_ != 0) return false;
    // Move the unfinished line to the front, and grow the buffer when the
    // line fills most of it.
    const std::size_t pending = end_ - begin_;
    if (begin_ != 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
        begin_ = 0;
        end_ = pending;
    }
    if (capacity_ - end_ < readSize + Padding) {
        const std::size_t capacity = capacity_ * 2;
        auto grown = std::make_unique<char[]>(capacity);
        std::memcpy(grown.get(), buffer_.get(), end_);
        buffer_ = std::move(grown);
        capacity_ = capacity;
    }
    if (beforeBlocking_ && wouldBlock(fd_)) beforeBlocking_();
    for (;;) {
        ssize_t count = read(fd_, buffer_.get() + end_, capacity_ - Padding - end_);
        if (count > 0) {
            end_ += static_cast<std::size_t>(count);
            return true;
        }
        if (count == 0) {
            atEnd_ = true;
            return false;
        }
        if (errno != EINTR) {
            errno_ = errno;
            return false;
        }
    }
}

Output::Output(int fd) : fd_(fd) { buffer_.reserve(2 * outputFlushSize); }

bool Output::Full() const noexcept { return buffer_.size() >= outputFlushSize; }

void Output::FlushIfFull() {
    if (Full()) Flush();
}

void Output::Flush() {
    if (errno_ == 0 && !buffer_.empty()) {
        if (auto written = WriteAll(fd_, buffer_); !written) errno_ = written.error();
    }
    buffer_.clear();
}

std::expected<void, int> WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t count = write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

}  // namespace cmd
