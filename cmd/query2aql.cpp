// query2aql: turns JSON graph-query documents into AQL query text.
//
// One document from FILE or standard input gives its query and a line feed on
// standard output; with --lines every input line is one document and gives
// one JSON line (cmd/lines.h). Standard output carries only results; errors
// and warnings go to standard error, one line each, as
// "query2aql: <stdin>: line 3: message" and "query2aql: FILE: warning: ...",
// or in the format --diagnostics names (cmd/diagnosticFormat.h).
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "cmd/bindRequest.h"
#include "cmd/diagnostic.h"
#include "cmd/diagnosticFormat.h"
#include "cmd/document.h"
#include "cmd/lines.h"
#include "cmd/options.h"
#include "cmd/stream.h"
#include "query2aql/version.h"

namespace {

enum Status { statusConverted = 0, statusFailed = 1, statusUsage = 2 };

// Writes diagnostic lines to standard error; a failure there has nowhere to
// be reported.
void writeDiagnostics(std::string_view lines) { (void)cmd::WriteAll(STDERR_FILENO, lines); }

// The status and the message of a failed write; a closed pipe whose SIGPIPE
// is caught is an interruption, as everywhere else.
int reportWriteError(cmd::DiagnosticFormat format, int error) {
    if (const int signal = cmd::Interruption(); signal != 0) {
        cmd::DiagnoseRun(format, "interrupted", {}, {"interrupted", strsignal(signal)});
        return 128 + signal;
    }
    cmd::DiagnoseRun(format, "output", {}, {"write error", std::strerror(error)});
    return statusFailed;
}

// The status and the message of a run stopped by a signal: nothing more is
// read or written, and what went out is whole lines.
int reportInterruption(cmd::DiagnosticFormat format, std::string_view name) {
    const int signal = cmd::Interruption();
    cmd::DiagnoseRun(format, "interrupted", name, {"interrupted", strsignal(signal)});
    return 128 + signal;
}

// Why an input could not be read: the system's reason, or its size.
std::string readFailure(int error) {
    if (error == EFBIG) return fmt::format("too large: the reader takes at most {} bytes", cmd::LargestDocument());
    return std::strerror(error);
}

int convertOne(const cmd::Options& options, int fd, std::string_view name) {
    cmd::DocumentConverter converter(options);
    cmd::Result result;
    // A format that shows places finds them in the document once the
    // diagnostics are written, so it keeps the document until then.
    const bool keepDocument = options.diagnostics != cmd::DiagnosticFormat::Default;
    std::string document;
    {
        // The document and the reader's parser are let go before the text is
        // made, so that a large document, its parse and its text are never
        // held at once (but for the document that a format keeps).
        if (auto read = cmd::ReadAll(fd, document, cmd::LargestDocument()); !read) {
            if (cmd::Interruption() != 0) return reportInterruption(options.diagnostics, name);
            cmd::DiagnoseRun(options.diagnostics, read.error() == EFBIG ? "too_large" : "input", name,
                             {readFailure(read.error())});
            return statusFailed;
        }
        // ReadAll leaves room after the document, which spares the reader its copy.
        const bool padded = document.capacity() - document.size() >= cmd::DocumentPadding;
        const bool read = converter.Read(document, padded, result);
        if (!keepDocument) document = {};
        converter.ReleaseReader();
        if (read) converter.Convert(result);
    }
    if (cmd::Interruption() != 0) return reportInterruption(options.diagnostics, name);
    std::string diagnostics;
    cmd::AppendDiagnostics(diagnostics, options, name, 0, result, document);
    document = {};
    std::size_t written = 0;
    if (!cmd::WriteLines(STDERR_FILENO, diagnostics, written) && cmd::Interruption() != 0)
        return reportInterruption(options.diagnostics, name);
    if (result.Failed(options)) return statusFailed;
    if (options.bind) {
        std::string body;
        cmd::AppendRequestBody(result.query, result.bindVars, body);
        result.query = std::move(body);
    }
    // The line feed is written on its own: appending it could copy the whole
    // text. It ends the text's last line, which is then written whole.
    auto sent = cmd::WriteLines(STDOUT_FILENO, result.query, written);
    if (sent) sent = cmd::WriteAll(STDOUT_FILENO, "\n");
    if (cmd::Interruption() != 0) return reportInterruption(options.diagnostics, name);
    if (!sent) return reportWriteError(options.diagnostics, sent.error());
    return statusConverted;
}

int convertFile(const cmd::Options& options) {
    const std::string& file = options.files.front();
    const bool standardInput = file == "-";
    const std::string_view name = standardInput ? cmd::StandardInputName : std::string_view(file);
    int fd = STDIN_FILENO;
    if (!standardInput) {
        const std::expected<int, int> opened = cmd::OpenInput(file);
        if (!opened) {
            cmd::DiagnoseRun(options.diagnostics, "input", name, {std::strerror(opened.error())});
            return statusFailed;
        }
        fd = *opened;
    }
    int status = statusFailed;
    try {
        status = convertOne(options, fd, name);
    } catch (const std::bad_alloc&) {
        cmd::DiagnoseRun(options.diagnostics, "out_of_memory", name, {cmd::OutOfMemory});
    }
    if (!standardInput) close(fd);
    return status;
}

int run(std::span<const std::string_view> args) {
    cmd::CatchInterruptions();
    std::expected<cmd::Options, cmd::UsageError> options = cmd::ParseOptions(args);
    if (!options) {
        cmd::Diagnose({options.error().message});
        writeDiagnostics(cmd::UsageLine());
        return statusUsage;
    }
    if (options->help) {
        if (auto written = cmd::WriteAll(STDOUT_FILENO, cmd::HelpText()); !written)
            return reportWriteError(options->diagnostics, written.error());
        return statusConverted;
    }
    if (options->version) {
        if (auto written = cmd::WriteAll(STDOUT_FILENO, fmt::format("query2aql {}\n", query2aql::Version())); !written)
            return reportWriteError(options->diagnostics, written.error());
        return statusConverted;
    }
    try {
        return options->lines ? cmd::ConvertLines(*options) : convertFile(*options);
    } catch (const std::bad_alloc&) {
        // Both modes fail a document that runs out of memory on their own;
        // this is for what is left, the buffers of the run itself.
        cmd::DiagnoseRun(options->diagnostics, "out_of_memory", {}, {cmd::OutOfMemory});
        return statusFailed;
    } catch (const std::system_error& error) {
        // The threads of --jobs could not be started.
        cmd::DiagnoseRun(options->diagnostics, "threads", {}, {"cannot start the threads", error.code().message()});
        return statusFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return run(args);
}
