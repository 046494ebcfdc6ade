#include "cmd/lines.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <cstdint>
#include <expected>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cmd/diagnostic.h"
#include "cmd/diagnosticFormat.h"
#include "cmd/document.h"
#include "cmd/jsonString.h"
#include "cmd/lineBlocks.h"
#include "cmd/stream.h"
#include "query2aql/text/escape.h"

namespace cmd {
namespace {

// The line reader leaves room after each line for the reader to parse it in place.
static_assert(LineReader::Padding >= DocumentPadding);

// One input line as the line reader gave it: the line, or what took its place.
struct LineInput {
    LineReader::Status status;  // Line, TooLong or NoMemory
    std::string_view text;      // the line, with DocumentPadding readable bytes after it
};

void appendWarnings(std::string& out, const Result& result) {
    if (result.warnings.empty()) return;
    out.append(R"(,"warnings":[)");
    for (std::size_t i = 0; i < result.warnings.size(); ++i) {
        if (i != 0) out.push_back(',');
        AppendJSONString(result.warnings[i].text, out);
    }
    out.push_back(']');
}

// Where the results of one input go: its name, and whether result lines
// carry it (only when several FILEs are read, so that one FILE's output is
// as it always was).
struct InputName {
    std::string_view name;
    bool inResults = false;
};

// Appends one line's result line to out and its diagnostics to err; the
// formats that show places find them in the line's text.
void appendResult(const Options& options, const InputName& input, long long number, std::string_view text,
                  const Result& result, std::string& out, std::string& err) {
    AppendDiagnostics(err, options, input.name, number, result, text);
    if (!result.Failed(options)) {
        out.append(R"({"query":)");
        AppendJSONString(result.query, out);
        if (options.bind) {
            // The bound values hold the document's texts as they are: the
            // Unicode line breaks among them are escaped so one result stays
            // one line for readers that split lines by Unicode's rules.
            out.append(R"(,"bindVars":)");
            query2aql::text::AppendEscaped(out, result.bindVars, query2aql::text::Form::LineBreaks);
        }
    } else {
        // Under --strict a document that converted fails on its first warning.
        out.append(R"({"error":)");
        AppendJSONString(result.error ? ErrorMessage(*result.error) : result.warnings.front().text, out);
        const fmt::format_int line(number);
        out.append(R"(,"line":)").append(line.data(), line.size());
        if (result.error && result.error->Place().Position) {
            const fmt::format_int column(result.error->Place().Position->Column);
            out.append(R"(,"column":)").append(column.data(), column.size());
        }
    }
    appendWarnings(out, result);
    if (input.inResults) {
        out.append(R"(,"file":)");
        AppendJSONString(input.name, out);
    }
    out.append("}\n");
}

// Converts one input line, appending its result line to out and its
// diagnostics to err; whether it converted. A failed allocation fails the
// line alone: what it had appended is taken back.
bool convertLine(DocumentConverter& converter, Result& result, const Options& options, const InputName& name,
                 long long number, const LineInput& input, std::string& out, std::string& err) {
    const std::size_t outSize = out.size();
    const std::size_t errSize = err.size();
    try {
        switch (input.status) {
            case LineReader::Status::TooLong:
                result = {};
                result.error = query2aql::errors::Error(
                    query2aql::errors::Kind::TooLarge,
                    fmt::format("line too long: the reader takes at most {} bytes", LargestDocument()));
                break;
            case LineReader::Status::NoMemory:
                result = {};
                result.error = query2aql::errors::New(OutOfMemory);
                break;
            default:
                if (converter.Read(input.text, true, result)) converter.Convert(result);
        }
        appendResult(options, name, number, input.text, result, out, err);
        return !result.Failed(options);
    } catch (const std::bad_alloc&) {
        out.resize(outSize);
        err.resize(errSize);
        result = {};
        result.error = query2aql::errors::New(OutOfMemory);
        appendResult(options, name, number, input.text, result, out, err);
        return false;
    }
}

// Where a batch of lines ends: after this many lines, or once its lines
// hold this many bytes, line feeds counted, whichever comes first: enough
// work to make a hand-over's cost small, little enough to keep every thread
// busy on short inputs. A batch also ends after a refused line, at the end
// of each FILE and whenever the input would make the command wait. One
// thread and many close their batches there, so that with both streams to
// one file the diagnostics and results interleave the same way whatever
// the number of threads.
constexpr std::size_t batchLines = 1024;
constexpr std::size_t batchBytes = 1 << 18;

// A block of input holds a batch's bytes: the writer then holds the blocks
// of at most three at once for one batch (see Pool), and the reader cannot
// wait for a block that only the batch's end would give back.
static_assert(LineBlock::Room >= batchBytes);

// The size of the batch being filled.
struct BatchSize {
    std::size_t lines = 0;
    std::size_t bytes = 0;

    // Counts a line of that length in; whether the batch is then full.
    bool Add(std::size_t length) {
        ++lines;
        bytes += length + 1;
        return lines >= batchLines || bytes >= batchBytes;
    }
};

// The last input line whose result line went out whole.
struct Written {
    std::size_t input = 0;
    long long number = 0;  // 0: none yet
};

// The results of some of a batch's lines, in one piece of memory: their
// diagnostics, their result lines, and how many lines they are.
struct BatchPart {
    std::string_view err;
    std::string_view out;
    std::size_t lines;
};

// Writes the batches in turn, each one's diagnostics before its results,
// until a write to standard output fails or the run is interrupted; then
// nothing more.
class BatchWriter {
public:
    // Writes a batch of the lines of input `input` from number `first` on,
    // one result line each, given in parts.
    void Write(std::size_t input, long long first, std::span<const BatchPart> parts) {
        if (Stopped()) return;
        std::size_t written = 0;
        for (const BatchPart& part : parts) {
            if (WriteLines(STDERR_FILENO, part.err, written)) continue;
            if (Interruption() != 0) return;
            break;  // a failure on standard error has nowhere to be reported
        }
        std::size_t lines = 0;
        std::expected<void, int> sent;
        for (const BatchPart& part : parts) {
            sent = WriteLines(STDOUT_FILENO, part.out, written);
            if (!sent) {
                lines += static_cast<std::size_t>(std::ranges::count(part.out.substr(0, written), '\n'));
                break;
            }
            lines += part.lines;
        }
        if (lines > 0) last_ = {input, first + static_cast<long long>(lines) - 1};
        if (!sent && Interruption() == 0) errno_ = sent.error();
    }

    // Whether nothing more is written.
    [[nodiscard]] bool Stopped() const noexcept { return errno_ != 0 || Interruption() != 0; }
    // 0, or the errno of the first failed write to standard output.
    [[nodiscard]] int Errno() const noexcept { return errno_; }
    [[nodiscard]] Written Last() const noexcept { return last_; }

private:
    int errno_ = 0;
    Written last_;
};

// How a run ended, for its last message and its status.
struct RunEnd {
    Written last;             // the last line whose result went out
    int writeErrno = 0;       // of the failed write to standard output, or 0
    std::size_t input = 0;    // the FILE whose lines were being written, or names.size() after the last
    bool failed = false;      // a FILE or a line failed
};

// One thread: each line converted as it comes, its results kept until its
// batch ends.
class InlineSink {
public:
    InlineSink(const Options& options, std::span<const std::string> names)
        : options_(options), names_(names), converter_(options) {}

    // Converts the line, whose text stays valid until the next call, and
    // writes the batch once it is full.
    void Add(std::size_t input, long long number, const LineInput& line) {
        if (size_.lines == 0) {
            input_ = input;
            first_ = number;
        }
        if (!convertLine(converter_, result_, options_, {names_[input], names_.size() > 1}, number, line, out_, err_)) failed_ = true;
        if (size_.Add(line.text.size())) EndBatch();
    }

    // Ends the batch being filled and writes its results.
    void EndBatch() {
        if (size_.lines == 0) return;
        const BatchPart part{err_, out_, size_.lines};
        writer_.Write(input_, first_, {&part, 1});
        out_.clear();
        err_.clear();
        size_ = {};
    }

    // Whether some line failed.
    [[nodiscard]] bool AnyFailed() const noexcept { return failed_; }
    [[nodiscard]] const BatchWriter& Writer() const noexcept { return writer_; }

private:
    const Options& options_;
    std::span<const std::string> names_;
    DocumentConverter converter_;
    BatchWriter writer_;
    Result result_;
    std::string out_;   // the batch's result lines
    std::string err_;   // the batch's diagnostics
    BatchSize size_;
    std::size_t input_ = 0;
    long long first_ = 0;
    bool failed_ = false;
};

RunEnd convertInline(const Options& options, std::span<const std::string> names) {
    InlineSink sink(options, names);
    const auto stopped = [&sink] { return sink.Writer().Stopped(); };
    bool inputFailed = false;
    std::size_t input = 0;
    for (; input < options.files.size() && !stopped(); ++input) {
        int fd = STDIN_FILENO;
        if (options.files[input] != "-") {
            const std::expected<int, int> opened = OpenInput(options.files[input]);
            if (!opened) {
                DiagnoseRun(options.diagnostics, "input", names[input], {std::strerror(opened.error())});
                inputFailed = true;
                continue;
            }
            fd = *opened;
        }
        // Results are written whenever the input would make the command
        // wait, so that a pipe sees them promptly; once a write failed,
        // the input is not waited for.
        LineReader in(fd, [&sink, &stopped] {
            sink.EndBatch();
            return !stopped();
        }, LargestDocument());
        long long number = 0;
        std::string_view line;
        LineReader::Status status = LineReader::Status::End;
        while (!stopped()) {
            status = in.Next(line);
            if (status == LineReader::Status::End || status == LineReader::Status::Failed) break;
            sink.Add(input, ++number, LineInput{status, line});
            // A line that is refused unread is said at once: the rest of
            // it may take long to read past, or never end.
            if (status != LineReader::Status::Line) sink.EndBatch();
        }
        sink.EndBatch();
        if (status == LineReader::Status::Failed && !stopped()) {
            DiagnoseRun(options.diagnostics, "input", names[input], {std::strerror(in.Errno())});
            inputFailed = true;
        }
        if (fd != STDIN_FILENO) close(fd);
        if (Interruption() != 0) break;
    }
    if (Interruption() == 0) sink.EndBatch();
    return {sink.Writer().Last(), sink.Writer().Errno(), input, inputFailed || sink.AnyFailed()};
}

// Several threads, in three roles. A reader reads the FILEs straight into
// blocks of whole lines (cmd/lineBlocks.h), finding no more than the last
// line feed of each read. Workers take the blocks in turn, each finding the
// lines of its block, numbering them after the lines of the blocks before
// it, and converting them. This thread writes the results in the order of
// their lines, batch by batch at the boundaries one thread keeps, while the
// reader goes on. A fixed number of blocks is in flight, so that memory
// stays bounded however fast the input comes; a block grown for one long
// line is waited for before the reader goes on, so that such lines are held
// one at a time. The reader and the workers block the signals that stop
// the run: they come to this thread, whose writes they cut short, and the
// reader's waits for input watch for them.
class Pool {
public:
    Pool(const Options& options, std::span<const std::string> names, unsigned threads)
        : options_(options), names_(names), most_(2 * std::size_t{threads} + 2) {
        // The converters are made here, so that a failed allocation is this
        // thread's to report, as is a thread that cannot be started.
        for (unsigned i = 0; i < threads; ++i) converters_.push_back(std::make_unique<DocumentConverter>(options));
        int cancel[2];
        if (pipe2(cancel, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
        cancelRead_ = cancel[0];
        cancelWrite_ = cancel[1];
        const InterruptionsBlocked blocked;
        try {
            for (unsigned i = 0; i < threads; ++i)
                workers_.emplace_back([this, converter = converters_[i].get()] { work(*converter); });
            reader_ = std::thread([this] { readInputs(); });
        } catch (...) {
            shutDown();
            close(cancelRead_);
            close(cancelWrite_);
            throw;
        }
    }

    ~Pool() {
        shutDown();
        close(cancelRead_);
        close(cancelWrite_);
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Writes the results until the input ends, a write fails or the run is
    // interrupted; how it ended.
    RunEnd Run() {
        while (!writer_.Stopped()) {
            Block* block = nextConverted();
            if (block == nullptr) break;
            // The run's own buffers ran out: reported as the run's failure.
            if (block->outOfMemory) throw std::bad_alloc();
            write(*block);
        }
        shutDown();
        if (readerOutOfMemory_ && !writer_.Stopped()) throw std::bad_alloc();
        return {writer_.Last(), writer_.Errno(), unwrittenInput(), inputFailed_ || anyFailed_};
    }

private:
    struct Line {
        std::size_t offset;  // in the block's lines
        std::size_t length;
        std::size_t outEnd;  // where its result line ends in the block's out
        std::size_t errEnd;  // where its diagnostics end in the block's err
    };

    struct Block {
        // The reader's, until submitted:
        LineBlock input;
        std::size_t file = 0;                                  // the index of the FILE its lines come from
        LineReader::Status refused = LineReader::Status::Line;  // TooLong or NoMemory: one refused line, in place of lines
        bool endsBatch = false;                                // the batch ends after its lines
        int inputErrno = 0;                                    // the FILE failed after its lines, with this errno
        // The worker's, until converted:
        long long first = 0;  // the number of its first line
        std::vector<Line> lines;
        std::string out;  // the result lines
        std::string err;  // the diagnostics
        bool failed = false;
        bool outOfMemory = false;  // its lines could not be listed
        // The writer's:
        std::size_t written = 0;  // lines whose results were written, or dropped once the writer stopped
        // Guarded by the mutex:
        std::uint64_t sequence = 0;  // its place in the input
        bool converted = false;
        bool inFlight = false;  // submitted and not yet given back
    };

    // The reader's side.

    void readInputs() {
        try {
            for (std::size_t file = 0; file < names_.size(); ++file) {
                setReading(file);
                if (stopping()) return finishReading();
                int fd = STDIN_FILENO;
                if (options_.files[file] != "-") {
                    const std::expected<int, int> opened = OpenInput(options_.files[file]);
                    if (!opened) {
                        if (Block* block = take()) {
                            block->file = file;
                            block->endsBatch = true;
                            block->inputErrno = opened.error();
                            submit(block);
                        }
                        continue;
                    }
                    fd = *opened;
                }
                readFile(file, fd);
                if (fd != STDIN_FILENO) close(fd);
                if (Interruption() != 0) return finishReading();
            }
            setReading(names_.size());
        } catch (const std::bad_alloc&) {
            readerOutOfMemory_ = true;
        }
        finishReading();
    }

    void readFile(std::size_t file, int fd) {
        using Status = LineBlockReader::Status;
        LineBlockReader reader(fd, LargestDocument(), cancelRead_);
        bool batchOpen = false;  // lines were submitted since the last batch ended
        Block* block = take();
        while (block != nullptr) {
            const Status status = reader.Read(block->input);
            if (Interruption() != 0 || stopping()) return giveBack(block);
            const bool last = status == Status::End || status == Status::Failed;
            block->file = file;
            block->refused = status == Status::TooLong    ? LineReader::Status::TooLong
                             : status == Status::NoMemory ? LineReader::Status::NoMemory
                                                          : LineReader::Status::Line;
            block->endsBatch = status != Status::Lines;
            block->inputErrno = status == Status::Failed ? reader.Errno() : 0;
            const bool holdsLines = !block->input.Lines().empty() || block->refused != LineReader::Status::Line;
            if (!holdsLines && block->inputErrno == 0) {
                // No lines: the batch of the lines before is closed by a
                // block of its own, so that their results are written
                // meanwhile, and the reader goes on in this block.
                if (batchOpen) {
                    Block* end = take();
                    if (end == nullptr) return giveBack(block);
                    end->file = file;
                    end->endsBatch = true;
                    submit(end);
                    batchOpen = false;
                }
                if (last) return giveBack(block);
                continue;
            }
            batchOpen = !block->endsBatch;
            const bool grown = block->input.Grown();
            submit(block);
            if (grown && waitGivenBack(block)) block->input.Shrink();
            if (last) return;
            block = take();
        }
    }

    // A block to read into, once one is free; null once the run stops.
    Block* take() {
        std::unique_lock lock(mutex_);
        givenBack_.wait(lock, [this] { return stopping_ || !free_.empty() || blocks_.size() < most_; });
        if (stopping_) return nullptr;
        Block* block;
        if (free_.empty()) {
            blocks_.push_back(std::make_unique<Block>());
            block = blocks_.back().get();
        } else {
            block = free_.back();
            free_.pop_back();
        }
        block->input.Clear();
        block->refused = LineReader::Status::Line;
        block->endsBatch = false;
        block->inputErrno = 0;
        block->written = 0;
        return block;
    }

    void giveBack(Block* block) {
        std::lock_guard lock(mutex_);
        block->inFlight = false;
        free_.push_back(block);
    }

    // Hands the block to the workers and, after them, to the writer.
    void submit(Block* block) {
        {
            std::lock_guard lock(mutex_);
            block->sequence = submitted_++;
            block->converted = false;
            block->inFlight = true;
            queue_.push_back(block);
            inFlight_.push_back(block);
        }
        queued_.notify_one();
    }

    // Waits until the block is written and given back; false when the run
    // stopped first.
    bool waitGivenBack(const Block* block) {
        std::unique_lock lock(mutex_);
        givenBack_.wait(lock, [this, block] { return stopping_ || !block->inFlight; });
        return !block->inFlight;
    }

    void setReading(std::size_t file) {
        std::lock_guard lock(mutex_);
        reading_ = file;
    }

    void finishReading() {
        {
            std::lock_guard lock(mutex_);
            readerDone_ = true;
        }
        converted_.notify_all();
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    // The workers' side.

    void work(DocumentConverter& converter) {
        Result result;
        for (;;) {
            Block* block;
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                block = queue_.front();
                queue_.pop_front();
            }
            convert(*block, converter, result);
            {
                std::lock_guard lock(mutex_);
                block->converted = true;
            }
            converted_.notify_all();
        }
    }

    void convert(Block& block, DocumentConverter& converter, Result& result) {
        block.lines.clear();
        block.out.clear();
        block.err.clear();
        block.failed = false;
        block.outOfMemory = false;
        const std::string_view text = block.input.Lines();
        try {
            if (block.refused != LineReader::Status::Line) block.lines.push_back({0, 0, 0, 0});
            // Every line of a block ends with a line feed.
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t feed = text.find('\n', at);
                block.lines.push_back({at, feed - at, 0, 0});
                at = feed + 1;
            }
        } catch (const std::bad_alloc&) {
            block.lines.clear();
            block.outOfMemory = true;
        }
        number(block);
        if (block.outOfMemory) return;
        const InputName name{names_[block.file], names_.size() > 1};
        try {
            long long number = block.first;
            for (Line& line : block.lines) {
                // A refused line's place holds no text, as the one thread's reader gives it.
                const std::string_view lineText =
                    block.refused != LineReader::Status::Line ? std::string_view() : text.substr(line.offset, line.length);
                if (!convertLine(converter, result, options_, name, number++, {block.refused, lineText}, block.out, block.err))
                    block.failed = true;
                line.outEnd = block.out.size();
                line.errEnd = block.err.size();
            }
        } catch (const std::bad_alloc&) {
            block.outOfMemory = true;
        }
    }

    // Numbers the block's lines after those of the blocks before it, in the
    // order the blocks were read, from 1 in each FILE.
    void number(Block& block) {
        {
            std::unique_lock lock(mutex_);
            numbered_.wait(lock, [this, &block] { return numbering_ == block.sequence; });
            block.first = numberedFile_ == block.file ? nextNumber_ : 1;
            numberedFile_ = block.file;
            nextNumber_ = block.first + static_cast<long long>(block.lines.size());
            ++numbering_;
        }
        numbered_.notify_all();
    }

    // The writer's side, on this thread.

    // The next block in input order once converted; null at the end of the
    // input or once the run is interrupted.
    Block* nextConverted() {
        std::unique_lock lock(mutex_);
        converted_.wait(lock, [this] {
            return Interruption() != 0 || (inFlight_.empty() ? readerDone_ : inFlight_.front()->converted);
        });
        if (Interruption() != 0 || inFlight_.empty()) return nullptr;
        Block* block = inFlight_.front();
        inFlight_.pop_front();
        return block;
    }

    void write(Block& block) {
        held_.push_back(&block);
        const bool refused = block.refused != LineReader::Status::Line;
        for (std::size_t i = 0; i < block.lines.size(); ++i)
            if (batch_.Add(block.lines[i].length) || refused) writeBatch(i + 1);
        if (block.endsBatch) writeBatch(block.lines.size());
        if (block.failed) anyFailed_ = true;
        if (block.inputErrno != 0 && !writer_.Stopped()) {
            DiagnoseRun(options_.diagnostics, "input", names_[block.file], {std::strerror(block.inputErrno)});
            inputFailed_ = true;
        }
        // The blocks whose every result is written are read into again.
        while (!held_.empty() && held_.front()->written == held_.front()->lines.size()) {
            Block* done = held_.front();
            held_.pop_front();
            giveBack(done);
            givenBack_.notify_all();
        }
    }

    // Writes the batch being filled, which ends at line `end` of the last
    // block held: the rest of each block before it, then its lines to there.
    void writeBatch(std::size_t end) {
        if (batch_.lines == 0) return;
        parts_.clear();
        std::size_t input = 0;
        long long first = 0;
        for (Block* block : held_) {
            const std::size_t begin = block->written;
            const std::size_t stop = block == held_.back() ? end : block->lines.size();
            if (stop == begin) continue;
            if (parts_.empty()) {
                input = block->file;
                first = block->first + static_cast<long long>(begin);
            }
            const std::size_t outBegin = begin == 0 ? 0 : block->lines[begin - 1].outEnd;
            const std::size_t errBegin = begin == 0 ? 0 : block->lines[begin - 1].errEnd;
            const Line& last = block->lines[stop - 1];
            parts_.push_back({std::string_view(block->err).substr(errBegin, last.errEnd - errBegin),
                              std::string_view(block->out).substr(outBegin, last.outEnd - outBegin), stop - begin});
            block->written = stop;
        }
        writer_.Write(input, first, parts_);
        batch_ = {};
    }

    // The FILE of the first line not written: for a run stopped before any.
    std::size_t unwrittenInput() {
        if (!held_.empty()) return held_.front()->file;
        std::lock_guard lock(mutex_);
        return inFlight_.empty() ? reading_ : inFlight_.front()->file;
    }

    // Stops the reader and the workers, dropping the blocks not yet begun,
    // and waits for them.
    void shutDown() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        queued_.notify_all();
        givenBack_.notify_all();
        // Ends the reader's wait for input, if it waits.
        (void)!::write(cancelWrite_, "", 1);
        if (reader_.joinable()) reader_.join();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    const Options& options_;
    std::span<const std::string> names_;
    // Blocks in flight at most: each worker's and one waiting for it, one
    // being read, and room for the writer to hold the blocks of one batch,
    // at most three (a batch ends within any block after one that holds
    // less than a batch, since that one ended before a long line).
    const std::size_t most_;
    int cancelRead_ = -1;     // readable once the reader is to stop waiting for input
    int cancelWrite_ = -1;
    bool readerOutOfMemory_ = false;  // the reader's; read once it has ended

    // The writer's.
    BatchWriter writer_;
    std::deque<Block*> held_;  // taken from inFlight_ and not all written, in input order
    BatchSize batch_;          // the batch being filled, from the first line not written of held_
    std::vector<BatchPart> parts_;
    bool anyFailed_ = false;
    bool inputFailed_ = false;

    std::mutex mutex_;
    std::condition_variable queued_;     // a block was queued, or the workers are to stop
    std::condition_variable numbered_;   // a block's lines were numbered
    std::condition_variable converted_;  // a block was converted, or the reader ended
    std::condition_variable givenBack_;  // a block was given back, or the reader is to stop
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<Block*> free_;
    std::deque<Block*> queue_;     // submitted and not yet taken by a worker
    std::deque<Block*> inFlight_;  // submitted and not yet taken by the writer, in input order
    std::uint64_t submitted_ = 0;
    std::uint64_t numbering_ = 0;  // the sequence of the block to number next
    std::size_t numberedFile_ = static_cast<std::size_t>(-1);
    long long nextNumber_ = 1;
    std::size_t reading_ = 0;  // the FILE the reader is on
    bool readerDone_ = false;
    bool stopping_ = false;

    std::vector<std::unique_ptr<DocumentConverter>> converters_;  // one for each worker
    std::vector<std::thread> workers_;
    std::thread reader_;
};

unsigned availableCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<unsigned>(CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int ConvertLines(const Options& options) {
    std::vector<std::string> names;
    for (const std::string& file : options.files) names.push_back(file == "-" ? std::string(StandardInputName) : file);
    const unsigned threads = options.jobs == 0 ? availableCores() : options.jobs;
    const RunEnd end = threads == 1 ? convertInline(options, names) : Pool(options, names, threads).Run();
    if (const int signal = Interruption(); signal != 0) {
        const std::string where = end.last.number == 0 ? "interrupted before line 1"
                                                       : fmt::format("interrupted after line {}", end.last.number);
        DiagnoseRun(options.diagnostics, "interrupted",
                    names[end.last.number == 0 ? std::min(end.input, names.size() - 1) : end.last.input],
                    {where, strsignal(signal)});
        return 128 + signal;
    }
    if (end.writeErrno != 0) {
        DiagnoseRun(options.diagnostics, "output", {}, {"write error", std::strerror(end.writeErrno)});
        return 1;
    }
    return end.failed ? 1 : 0;
}

}  // namespace cmd
