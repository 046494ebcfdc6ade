#include "cmd/lineBlocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>

namespace cmd {
namespace {

constexpr std::size_t padding = LineReader::Padding;

// Bytes asked of one read into a block grown for a long line: what comes
// after the line's end must fit in a block of the usual room.
constexpr std::size_t grownReadSize = LineBlock::Room / 2;

// Where the whole lines of text end: after its last line feed, or 0.
std::size_t afterLastFeed(const char* text, std::size_t size) {
    const void* feed = memrchr(text, '\n', size);
    return feed == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(feed) - text) + 1;
}

}  // namespace

void LineBlock::Free::operator()(char* p) const noexcept { std::free(p); }

void LineBlock::Shrink() noexcept {
    lines_ = end_ = 0;
    if (!Grown()) return;
    if (char* smaller = static_cast<char*>(std::realloc(data_.get(), Room + padding))) {
        (void)data_.release();  // realloc has taken it
        data_.reset(smaller);
        capacity_ = Room + padding;
    }
}

LineBlockReader::Status LineBlockReader::Read(LineBlock& block) {
    if (!resume_ && !prepare(block)) {
        errno_ = ENOMEM;
        return Status::Failed;
    }
    resume_ = false;
    const auto pad = [&block] { std::memset(block.data_.get() + block.end_, 0, padding); };
    for (;;) {
        char* data = block.data_.get();
        const std::size_t room = block.capacity_ - padding - block.end_;
        if (room == 0) {
            if (block.lines_ > 0) {
                keepRest(block);
                return Status::Lines;
            }
            // One unfinished line fills the block.
            if (block.end_ > maxLine_) return refuse(block, Status::TooLong);
            if (!grow(block)) return refuse(block, Status::NoMemory);
            continue;
        }
        // Said once before a wait, so that what was read can be written meanwhile.
        if (!paused_ && InputWaits(fd_)) {
            paused_ = true;
            // An unfinished line alone stays where it is: it may be long.
            if (block.lines_ == 0)
                resume_ = true;
            else
                keepRest(block);
            return Status::Paused;
        }
        const bool grown = block.Grown();
        char* at = data + block.end_;
        const std::expected<std::size_t, int> count = ReadSome(fd_, {at, grown ? std::min(room, grownReadSize) : room}, cancel_);
        if (!count) {
            // The unfinished line is lost with the input.
            errno_ = count.error();
            block.end_ = block.lines_;
            pad();
            return Status::Failed;
        }
        if (*count == 0) {
            if (block.end_ > block.lines_) {
                // The room holds it: an unfinished line never fills the block.
                data[block.end_++] = '\n';
                block.lines_ = block.end_;
                pad();
            }
            return Status::End;
        }
        paused_ = false;
        const std::size_t size = *count;
        if (refused_) {
            // Read past the refused line in the room there is (at is data);
            // what follows its end is kept.
            const void* feed = std::memchr(at, '\n', size);
            if (feed == nullptr) continue;
            const auto after = static_cast<std::size_t>(static_cast<const char*>(feed) - at) + 1;
            std::memmove(data, at + after, size - after);
            block.end_ = size - after;
            block.lines_ = afterLastFeed(data, block.end_);
            refused_ = false;
            pad();
            continue;
        }
        block.end_ += size;
        pad();
        if (grown) {
            // The long line ends at the first line feed; the block holds it
            // alone, and what follows goes to the next block.
            if (const void* feed = std::memchr(at, '\n', size)) {
                block.lines_ = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
                keepRest(block);
                return Status::Lines;
            }
            continue;
        }
        if (const std::size_t end = afterLastFeed(at, size); end != 0) block.lines_ = block.end_ - size + end;
    }
}

bool LineBlockReader::prepare(LineBlock& block) noexcept {
    const std::size_t capacity = std::min(LineBlock::Room, maxLine_ + 1) + padding;
    if (block.capacity_ != capacity) {
        char* data = static_cast<char*>(std::realloc(block.data_.get(), capacity));
        if (data == nullptr) return false;
        (void)block.data_.release();  // realloc has taken it
        block.data_.reset(data);
        block.capacity_ = capacity;
    }
    // The rest is shorter than the room: an unfinished line, shorter than
    // the block it came from, or at most one read after a long line.
    std::memcpy(block.data_.get(), rest_.data(), rest_.size());
    block.end_ = rest_.size();
    block.lines_ = afterLastFeed(block.data_.get(), block.end_);
    rest_.clear();
    std::memset(block.data_.get() + block.end_, 0, padding);
    return true;
}

bool LineBlockReader::grow(LineBlock& block) noexcept {
    const std::size_t capacity = std::min((block.capacity_ - padding) * 2, maxLine_ + 1) + padding;
    char* grown = static_cast<char*>(std::realloc(block.data_.get(), capacity));
    if (grown == nullptr) return false;
    (void)block.data_.release();  // realloc has taken it
    block.data_.reset(grown);
    block.capacity_ = capacity;
    return true;
}

LineBlockReader::Status LineBlockReader::refuse(LineBlock& block, Status reason) noexcept {
    block.Shrink();
    refused_ = true;
    rest_.clear();
    return reason;
}

void LineBlockReader::keepRest(LineBlock& block) {
    rest_.assign(block.data_.get() + block.lines_, block.end_ - block.lines_);
}

}  // namespace cmd
