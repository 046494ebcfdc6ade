#include "cmd/stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmd {
namespace {

constexpr std::size_t readSize = 1 << 16;          // bytes asked of one read
constexpr std::size_t initialCapacity = 1 << 18;   // the line buffer to begin with

constexpr int interruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The first signal caught, and a pipe its handler writes to: a wait for input
// watches the pipe too, so that a signal that comes just before the wait
// still ends it. The signal is an atomic that takes no lock, so that the
// handler may set it and every thread read it.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
int wakeRead = -1;
int wakeWrite = -1;

void onInterruption(int signal) {
    int none = 0;
    if (!caught.compare_exchange_strong(none, signal)) return;
    const int saved = errno;
    (void)!write(wakeWrite, "", 1);
    errno = saved;
}

sigset_t interruptionSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : interruptions) sigaddset(&set, signal);
    return set;
}

// Polls fd for events, waiting at most timeout milliseconds (-1: for ever);
// whether they came.
bool ready(int fd, short events, int timeout) {
    struct pollfd wanted = {.fd = fd, .events = events, .revents = 0};
    int count;
    do count = poll(&wanted, 1, timeout);
    while (count < 0 && errno == EINTR);
    return count != 0;
}

bool isAgain(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// read(2) that waits on a non-blocking descriptor instead of failing, goes
// on after a signal that is not caught, fails with EINTR once one is, and
// with ECANCELED once cancel is readable.
ssize_t readSome(int fd, char* into, std::size_t size, int cancel = -1) {
    for (;;) {
        if (caught != 0) {
            errno = EINTR;
            return -1;
        }
        if (wakeRead >= 0 || cancel >= 0) {
            // poll passes over the descriptors that are -1.
            struct pollfd wanted[3] = {{.fd = fd, .events = POLLIN, .revents = 0},
                                       {.fd = wakeRead, .events = POLLIN, .revents = 0},
                                       {.fd = cancel, .events = POLLIN, .revents = 0}};
            if (poll(wanted, 3, -1) < 0 && errno != EINTR) return -1;
            if (caught != 0) continue;
            if (wanted[2].revents != 0) {
                errno = ECANCELED;
                return -1;
            }
        }
        const ssize_t count = read(fd, into, size);
        if (count >= 0) return count;
        if (errno == EINTR) continue;
        if (!isAgain(errno)) return count;
        if (wakeRead < 0) ready(fd, POLLIN, -1);
    }
}

}  // namespace

void CatchInterruptions() {
    int wake[2];
    // Without the pipe a signal could come unseen just before a wait; the
    // signals then keep their usual effect.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead = wake[0];
    wakeWrite = wake[1];
    struct sigaction action = {};
    action.sa_handler = onInterruption;
    action.sa_mask = interruptionSet();
    action.sa_flags = 0;  // no SA_RESTART: a read or write under way returns
    for (int signal : interruptions) {
        struct sigaction before = {};
        // A signal ignored by whoever started the command stays ignored
        // (SIGPIPE so makes a closed pipe a failed write).
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int Interruption() noexcept { return caught.load(); }

InterruptionsBlocked::InterruptionsBlocked() {
    const sigset_t set = interruptionSet();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptionsBlocked::~InterruptionsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

std::expected<int, int> OpenInput(const std::string& path) {
    int fd;
    do fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<std::size_t, int> ReadSome(int fd, std::span<char> into, int cancel) {
    const ssize_t count = readSome(fd, into.data(), into.size(), cancel);
    if (count < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(count);
}

bool InputWaits(int fd) { return !ready(fd, POLLIN, 0); }

std::expected<void, int> ReadAll(int fd, std::string& text, std::size_t limit) {
    text.clear();
    std::size_t size = 0;
    int error = 0;
    try {
        // A regular file tells its size: refused at once when too large, else
        // room for all of it and for the read that finds its end, instead of
        // doubling the room as it fills.
        std::size_t room = 0;
        struct stat status;
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            if (static_cast<std::uintmax_t>(status.st_size) > limit) return std::unexpected(EFBIG);
            room = static_cast<std::size_t>(status.st_size) + readSize;
        }
        // Never more than limit + 1 bytes: one past the limit tells that the
        // input is too large. The room is not cleared: the reads fill it.
        const std::size_t most = limit + 1;
        for (bool more = true; more;) {
            if (room - size < readSize && room < most) room = std::min(size + std::max(readSize, size), most);
            text.resize_and_overwrite(room, [&](char* data, std::size_t) {
                const ssize_t count = readSome(fd, data + size, std::min(room, most) - size);
                if (count < 0) error = errno;
                if (count <= 0) more = false;
                if (count > 0) size += static_cast<std::size_t>(count);
                return size;
            });
            if (error != 0 || size > limit) {
                text = {};
                return std::unexpected(error != 0 ? error : EFBIG);
            }
        }
        // The room after the input is what a parser may read past its end.
        text.resize_and_overwrite(std::min(text.capacity(), size + LineReader::Padding), [size](char* data, std::size_t n) {
            std::memset(data + size, 0, n - size);
            return size;
        });
    } catch (const std::bad_alloc&) {
        text = {};
        return std::unexpected(ENOMEM);
    }
    return {};
}

void LineReader::Free::operator()(char* p) const noexcept { std::free(p); }

namespace {

std::size_t startCapacity(std::size_t maxLine) { return std::min(initialCapacity, maxLine + 1 + LineReader::Padding); }

}  // namespace

LineReader::LineReader(int fd, std::function<bool()> beforeBlocking, std::size_t maxLine)
    : fd_(fd),
      beforeBlocking_(std::move(beforeBlocking)),
      maxLine_(maxLine),
      buffer_(static_cast<char*>(std::malloc(startCapacity(maxLine)))),
      capacity_(startCapacity(maxLine)) {
    if (buffer_ == nullptr) throw std::bad_alloc();
    padEnd();
}

LineReader::Status LineReader::Next(std::string_view& line) {
    if (refused_ && !skipRefused()) return errno_ != 0 ? Status::Failed : Status::End;
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const std::size_t pending = end_ - begin_;
        if (const void* feed = std::memchr(start + scanned_, '\n', pending - scanned_)) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
            begin_ += length + 1;
            scanned_ = 0;
            if (length > maxLine_) {
                line = {};
                shrink();
                return Status::TooLong;
            }
            line = std::string_view(start, length);
            return Status::Line;
        }
        scanned_ = pending;
        if (pending > maxLine_) return refuse(Status::TooLong, line);
        if (!grow()) return refuse(Status::NoMemory, line);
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

void LineReader::padEnd() noexcept { std::memset(buffer_.get() + end_, 0, Padding); }

bool LineReader::grow() noexcept {
    // Move the unfinished line to the front, and grow the buffer when the
    // line fills most of it, up to the room for the longest line, one byte
    // more that tells it is too long, and the padding.
    const std::size_t pending = end_ - begin_;
    if (begin_ != 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
        begin_ = 0;
        end_ = pending;
        padEnd();
    }
    const std::size_t most = maxLine_ + 1 + Padding;
    if (capacity_ - end_ >= readSize + Padding || capacity_ >= most) return true;
    const std::size_t capacity = std::min(capacity_ * 2, most);
    char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
    if (grown == nullptr) return false;
    (void)buffer_.release();  // realloc has taken it
    buffer_.reset(grown);
    capacity_ = capacity;
    return true;
}

void LineReader::shrink() noexcept {
    const std::size_t start = startCapacity(maxLine_);
    const std::size_t pending = end_ - begin_;
    if (capacity_ <= start || pending + readSize + Padding > start) return;
    std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
    begin_ = 0;
    end_ = pending;
    if (char* smaller = static_cast<char*>(std::realloc(buffer_.get(), start))) {
        (void)buffer_.release();
        buffer_.reset(smaller);
        capacity_ = start;
    }
    padEnd();
}

bool LineReader::fill() {
    if (atEnd_ || errno_ != 0) return false;
    if (beforeBlocking_ && InputWaits(fd_) && !beforeBlocking_()) {
        errno_ = ECANCELED;
        return false;
    }
    const ssize_t count = readSome(fd_, buffer_.get() + end_, capacity_ - Padding - end_);
    if (count > 0) {
        end_ += static_cast<std::size_t>(count);
        padEnd();
        return true;
    }
    if (count == 0)
        atEnd_ = true;
    else
        errno_ = errno;
    return false;
}

LineReader::Status LineReader::refuse(Status reason, std::string_view& line) {
    begin_ = end_ = scanned_ = 0;
    refused_ = true;
    shrink();
    line = {};
    return reason;
}

bool LineReader::skipRefused() {
    // The input is read in the room there is until the line feed that ends
    // the line; the line after it is kept.
    for (;;) {
        if (const void* feed = std::memchr(buffer_.get() + begin_, '\n', end_ - begin_)) {
            begin_ = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.get()) + 1;
            refused_ = false;
            return true;
        }
        begin_ = end_ = 0;
        if (!fill()) return false;
    }
}

namespace {

// One write of what it takes of text: the bytes written, 0 when a signal
// cut the write short or the output was not ready (after waiting until it
// is), so that the caller decides again what to write; else the error.
std::expected<std::size_t, int> writeSome(int fd, std::string_view text) {
    const ssize_t count = write(fd, text.data(), text.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EINTR) return 0;
    if (isAgain(errno)) {
        ready(fd, POLLOUT, -1);
        return 0;
    }
    return std::unexpected(errno);
}

}  // namespace

std::expected<void, int> WriteLines(int fd, std::string_view text, std::size_t& written) {
    written = 0;
    while (written < text.size()) {
        std::size_t end = text.size();
        if (caught != 0) {
            // No line is begun once interrupted; the one under way is finished.
            if (written == 0 || text[written - 1] == '\n') return std::unexpected(EINTR);
            if (const std::size_t feed = text.find('\n', written); feed != std::string_view::npos) end = feed + 1;
        }
        const std::expected<std::size_t, int> count = writeSome(fd, text.substr(written, end - written));
        if (!count) return std::unexpected(count.error());
        written += *count;
    }
    return {};
}

std::expected<void, int> WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const std::expected<std::size_t, int> count = writeSome(fd, text);
        if (!count) return std::unexpected(count.error());
        text.remove_prefix(*count);
    }
    return {};
}

}  // namespace cmd
