#include "cmd/lines.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cmd/diagnostic.h"
#include "cmd/diagnosticFormat.h"
#include "cmd/document.h"
#include "cmd/jsonString.h"
#include "cmd/stream.h"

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
        if (options.bind) out.append(R"(,"bindVars":)").append(result.bindVars);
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
// busy on short inputs. Both sinks close their batches there, so that with
// both streams to one file the diagnostics and results interleave the same
// way whatever the number of threads.
constexpr std::size_t batchLines = 1024;
constexpr std::size_t batchBytes = 1 << 18;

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

// Writes the batches in turn, each one's diagnostics before its results,
// until a write to standard output fails or the run is interrupted; then
// nothing more.
class BatchWriter {
public:
    // Writes a batch of `lines` lines of input `input` from number `first`
    // on, one result line each.
    void Write(std::size_t input, long long first, std::size_t lines, std::string_view err, std::string_view out) {
        if (Stopped()) return;
        std::size_t written = 0;
        // A failure on standard error has nowhere to be reported.
        if (!WriteLines(STDERR_FILENO, err, written) && Interruption() != 0) return;
        const std::expected<void, int> sent = WriteLines(STDOUT_FILENO, out, written);
        if (!sent) lines = static_cast<std::size_t>(std::ranges::count(out.substr(0, written), '\n'));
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

// Where the lines go to be converted and written: at once on this thread,
// or in batches to a pool of threads.
class LineSink {
public:
    virtual ~LineSink() = default;
    // Converts the line, now or later, and writes its result in turn. The
    // line's text stays valid until the next call.
    virtual void Add(std::size_t input, long long number, const LineInput& line) = 0;
    // Ends the batch being filled: its results are written in turn.
    virtual void EndBatch() = 0;
    // Writes every result of the lines added so far.
    virtual void Drain() = 0;
    // Whether some line failed.
    [[nodiscard]] virtual bool AnyFailed() const = 0;

    [[nodiscard]] const BatchWriter& Writer() const noexcept { return writer_; }

protected:
    BatchWriter writer_;
};

// One thread: each line converted as it comes, its results kept until its
// batch ends.
class InlineSink final : public LineSink {
public:
    InlineSink(const Options& options, std::span<const std::string> names)
        : options_(options), names_(names), converter_(options) {}

    void Add(std::size_t input, long long number, const LineInput& line) override {
        if (size_.lines == 0) {
            input_ = input;
            first_ = number;
        }
        if (!convertLine(converter_, result_, options_, {names_[input], names_.size() > 1}, number, line, out_, err_)) failed_ = true;
        if (size_.Add(line.text.size())) EndBatch();
    }

    void EndBatch() override {
        if (size_.lines == 0) return;
        writer_.Write(input_, first_, size_.lines, err_, out_);
        out_.clear();
        err_.clear();
        size_ = {};
    }

    void Drain() override { EndBatch(); }

    bool AnyFailed() const override { return failed_; }

private:
    const Options& options_;
    std::span<const std::string> names_;
    DocumentConverter converter_;
    Result result_;
    std::string out_;   // the batch's result lines
    std::string err_;   // the batch's diagnostics
    BatchSize size_;
    std::size_t input_ = 0;
    long long first_ = 0;
    bool failed_ = false;
};

// Several threads: lines copied into batches, each batch converted by one
// worker, the batches' results written in the order of their lines. A line
// that fills a batch on its own is not copied: its batch is converted from
// the reader's buffer, and waited for before the reader goes on.
class PoolSink final : public LineSink {
public:
    PoolSink(const Options& options, std::span<const std::string> names, unsigned threads)
        : options_(options), names_(names) {
        // Each worker busy with a batch and one more waiting for it.
        for (unsigned i = 0; i < 2 * threads; ++i) {
            batches_.push_back(std::make_unique<Batch>());
            free_.push_back(batches_.back().get());
        }
        current_ = takeFree();
        // The converters are made here, so that a failed allocation is this
        // thread's to report, as is a thread that cannot be started.
        for (unsigned i = 0; i < threads; ++i) converters_.push_back(std::make_unique<DocumentConverter>(options));
        // The signals that stop the run stay with this thread, whose reads
        // and writes they cut short.
        const InterruptionsBlocked blocked;
        try {
            for (unsigned i = 0; i < threads; ++i)
                workers_.emplace_back([this, converter = converters_[i].get()] { work(*converter); });
        } catch (...) {
            stop();
            throw;
        }
    }

    ~PoolSink() override { stop(); }

    void Add(std::size_t input, long long number, const LineInput& line) override {
        Batch& batch = *current_;
        batch.input = input;
        const bool full = batch.size.Add(line.text.size());
        if (line.text.size() >= batchBytes) {
            batch.lines.push_back({number, line.status, 0, line.text.size(), line.text.data()});
            Drain();
            return;
        }
        batch.lines.push_back({number, line.status, batch.text.size(), line.text.size(), nullptr});
        batch.text.append(line.text).push_back('\n');
        if (full) submit();
    }

    void EndBatch() override { submit(); }

    void Drain() override {
        submit();
        while (!inFlight_.empty()) writeOldest();
    }

    bool AnyFailed() const override { return failed_; }

private:
    struct Line {
        long long number;
        LineReader::Status status;
        std::size_t offset;    // in the batch's text
        std::size_t length;
        const char* outside;   // or here, the reader's buffer, when not copied
    };

    struct Batch {
        std::size_t input = 0;    // the index of the FILE the lines come from
        std::string text;         // the lines, each followed by a line feed, then the padding
        std::vector<Line> lines;
        BatchSize size;
        std::string out;          // the result lines
        std::string err;          // the diagnostics
        bool failed = false;
        bool done = false;        // converted; guarded by the mutex
    };

    // The batch being filled goes to the workers, if it holds any line.
    void submit() {
        if (current_->lines.empty()) return;
        current_->text.append(DocumentPadding, '\0');
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(current_);
        }
        inFlight_.push_back(current_);
        submitted_.notify_one();
        current_ = takeFree();
    }

    Batch* takeFree() {
        if (free_.empty()) writeOldest();
        Batch* batch = free_.back();
        free_.pop_back();
        return batch;
    }

    // Waits for the oldest batch in flight, writes its results and lets it be reused.
    void writeOldest() {
        Batch* batch = inFlight_.front();
        {
            std::unique_lock lock(mutex_);
            converted_.wait(lock, [batch] { return batch->done; });
        }
        inFlight_.pop_front();
        writer_.Write(batch->input, batch->lines.front().number, batch->lines.size(), batch->err, batch->out);
        failed_ = failed_ || batch->failed;
        batch->text.clear();
        batch->lines.clear();
        batch->size = {};
        batch->out.clear();
        batch->err.clear();
        batch->failed = false;
        batch->done = false;
        free_.push_back(batch);
    }

    // Lets the workers finish the batches they have and waits for them;
    // once the run is interrupted, the batches not yet begun are dropped.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (Interruption() != 0) queue_.clear();
        }
        submitted_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    void work(DocumentConverter& converter) {
        Result result;
        for (;;) {
            Batch* batch;
            {
                std::unique_lock lock(mutex_);
                submitted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                batch = queue_.front();
                queue_.pop_front();
            }
            for (const Line& line : batch->lines) {
                const std::string_view text = line.outside != nullptr
                                                  ? std::string_view(line.outside, line.length)
                                                  : std::string_view(batch->text).substr(line.offset, line.length);
                if (!convertLine(converter, result, options_, {names_[batch->input], names_.size() > 1}, line.number, {line.status, text},
                                 batch->out, batch->err))
                    batch->failed = true;
            }
            {
                std::lock_guard lock(mutex_);
                batch->done = true;
            }
            converted_.notify_all();
        }
    }

    const Options& options_;
    std::span<const std::string> names_;
    std::vector<std::unique_ptr<Batch>> batches_;
    std::vector<Batch*> free_;
    Batch* current_ = nullptr;
    std::deque<Batch*> inFlight_;  // submitted and not yet written, in line order
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable submitted_;  // a batch was queued, or the workers are to stop
    std::condition_variable converted_;  // a batch was converted
    std::deque<Batch*> queue_;           // submitted and not yet taken by a worker
    bool stopping_ = false;
    std::vector<std::unique_ptr<DocumentConverter>> converters_;  // one for each worker
    std::vector<std::thread> workers_;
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
    std::unique_ptr<LineSink> sink;
    if (threads == 1)
        sink = std::make_unique<InlineSink>(options, names);
    else
        sink = std::make_unique<PoolSink>(options, names, threads);

    const auto stopped = [&sink] { return sink->Writer().Stopped(); };
    bool inputFailed = false;
    std::size_t input = 0;
    for (; input < options.files.size() && !stopped(); ++input) {
        int fd = STDIN_FILENO;
        if (options.files[input] != "-") {
            const std::expected<int, int> opened = OpenInput(options.files[input]);
            if (!opened) {
                // After the results of the files before it.
                sink->Drain();
                DiagnoseRun(options.diagnostics, "input", names[input], {std::strerror(opened.error())});
                inputFailed = true;
                continue;
            }
            fd = *opened;
        }
        // Results are written whenever the input would make the command
        // wait, so that a pipe sees them promptly.
        LineReader in(fd, [&sink] { sink->Drain(); }, LargestDocument());
        long long number = 0;
        std::string_view line;
        LineReader::Status status = LineReader::Status::End;
        while (!stopped()) {
            status = in.Next(line);
            if (status == LineReader::Status::End || status == LineReader::Status::Failed) break;
            sink->Add(input, ++number, LineInput{status, line});
            // A line that is refused unread is said at once: the rest of
            // it may take long to read past, or never end.
            if (status != LineReader::Status::Line) sink->Drain();
        }
        sink->EndBatch();
        if (status == LineReader::Status::Failed && Interruption() == 0) {
            sink->Drain();
            DiagnoseRun(options.diagnostics, "input", names[input], {std::strerror(in.Errno())});
            inputFailed = true;
        }
        if (fd != STDIN_FILENO) close(fd);
        if (Interruption() != 0) break;
    }
    if (Interruption() == 0) sink->Drain();
    if (const int signal = Interruption(); signal != 0) {
        const Written last = sink->Writer().Last();
        const std::string where = last.number == 0 ? "interrupted before line 1"
                                                   : fmt::format("interrupted after line {}", last.number);
        DiagnoseRun(options.diagnostics, "interrupted",
                    names[last.number == 0 ? std::min(input, names.size() - 1) : last.input], {where, strsignal(signal)});
        return 128 + signal;
    }
    if (const int error = sink->Writer().Errno(); error != 0) {
        DiagnoseRun(options.diagnostics, "output", {}, {"write error", std::strerror(error)});
        return 1;
    }
    return inputFailed || sink->AnyFailed() ? 1 : 0;
}

}  // namespace cmd
