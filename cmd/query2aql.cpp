// query2aql: turns JSON graph-query documents into AQL query text.
//
// One document from FILE or standard input gives its query and a line feed on
// standard output; with --lines every input line is one document and gives
// one JSON line. Standard output carries only results; errors and the
// converter's notices go to standard error, one line each, as
// "query2aql: <stdin>: line 3: message" and "query2aql: warning: line 3: ...".
#include <cerrno>
#include <cstring>
#include <expected>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <simdjson.h>

#include "query2aql/aql/queryConverter.h"
#include "cmd/compact.h"
#include "cmd/diagnostic.h"
#include "cmd/jsonString.h"
#include "cmd/options.h"
#include "cmd/stream.h"
#include "query2aql/entity/queryStruct.h"
#include "query2aql/json/unmarshal.h"
#include "query2aql/version.h"

using namespace query2aql;

namespace {

enum Status { statusConverted = 0, statusFailed = 1, statusUsage = 2 };

constexpr std::string_view stdinName = "<stdin>";

// Writes one diagnostic line to standard error; a failure there has nowhere
// to be reported.
void diagnose(std::initializer_list<std::string_view> parts) {
    std::string line;
    cmd::AppendDiagnostic(line, parts);
    (void)cmd::WriteAll(STDERR_FILENO, line);
}

// The largest document the reader takes, in bytes.
std::size_t largestDocument() { return simdjson::SIMDJSON_MAXSIZE_BYTES; }

// Why an input could not be read: the system's reason, or its size.
std::string readFailure(int error) {
    if (error == EFBIG) return fmt::format("too large: the reader takes at most {} bytes", largestDocument());
    return std::strerror(error);
}

constexpr std::string_view outOfMemory = "out of memory";

// The line reader leaves room after each line for the reader to parse it in place.
static_assert(cmd::LineReader::Padding >= json::Reader::Padding);

// Converts one line; the text, or the reader's or converter's message.
std::expected<std::string, errors::Error> convertLine(json::Reader& reader, const aql::Service& service,
                                                      std::string_view line) {
    entity::IncomingQueryJSON query;
    if (auto decoded = reader.ReadPadded(line, query); !decoded) return std::unexpected(decoded.error());
    return service.ConvertQuery(query);
}

int reportWriteError(int error) {
    diagnose({fmt::format("write error: {}", std::strerror(error))});
    return statusFailed;
}

int convertOne(const cmd::Options& options, int fd, std::string_view name) {
    entity::IncomingQueryJSON query;
    {
        // The document and the reader's parser are let go before the text is
        // made, so that a large document, its parse and its text are never
        // held at once.
        std::string document;
        if (auto read = cmd::ReadAll(fd, document, largestDocument()); !read) {
            diagnose({name, readFailure(read.error())});
            return statusFailed;
        }
        json::Reader reader;
        // ReadAll leaves room after the document, which spares the reader its copy.
        const bool padded = document.capacity() - document.size() >= json::Reader::Padding;
        if (auto decoded = padded ? reader.ReadPadded(document, query) : reader.Read(document, query); !decoded) {
            diagnose({name, decoded.error().Message()});
            return statusFailed;
        }
    }
    const aql::Service service =
        aql::NewService([](std::string_view notice) { diagnose({"warning", notice}); });
    std::expected<std::string, errors::Error> text = service.ConvertQuery(query);
    if (!text) {
        diagnose({name, text.error().Message()});
        return statusFailed;
    }
    query = {};
    std::string compacted;
    if (options.compact) {
        cmd::AppendCompact(*text, compacted);
        *text = std::move(compacted);
    }
    // The line feed is written on its own: appending it could copy the whole text.
    auto written = cmd::WriteAll(STDOUT_FILENO, *text);
    if (written) written = cmd::WriteAll(STDOUT_FILENO, "\n");
    if (!written) return reportWriteError(written.error());
    return statusConverted;
}

// Appends the result line of a line that failed, and its diagnostic.
void appendLineError(std::string& out, std::string& errors, std::string_view name, long long lineNumber,
                     std::string_view message) {
    const fmt::format_int number(lineNumber);
    const std::string_view numberText(number.data(), number.size());
    cmd::AppendDiagnostic(errors, {name, fmt::format("line {}", numberText), message});
    out.append(R"({"error":)");
    cmd::AppendJSONString(message, out);
    out.append(R"(,"line":)");
    out.append(numberText);
    out.append("}\n");
}

// Appends the result line of a line that converted.
void appendLineQuery(const cmd::Options& options, std::string& out, std::string& compacted, std::string_view query) {
    if (options.compact) {
        compacted.clear();
        cmd::AppendCompact(query, compacted);
        query = compacted;
    }
    out.append(R"({"query":)");
    cmd::AppendJSONString(query, out);
    out.append("}\n");
}

int convertLines(const cmd::Options& options, int fd, std::string_view name) {
    long long lineNumber = 0;
    // Diagnostics are gathered like the results and written just before
    // them, so that a line's message never comes after later results, and
    // many failing lines cost no write each. A failure to write them has
    // nowhere to be reported.
    cmd::Output errors(STDERR_FILENO);
    const auto diagnostics = std::back_inserter(errors.Buffer());
    json::Reader reader;
    const aql::Service service = aql::NewService([&](std::string_view notice) {
        fmt::format_to(diagnostics, "query2aql: warning: line {}: {}\n", lineNumber, notice);
    });
    cmd::Output out(STDOUT_FILENO);
    const auto flush = [&errors, &out] {
        errors.Flush();
        out.Flush();
    };
    cmd::LineReader in(fd, flush, largestDocument());
    std::string& buffer = out.Buffer();
    std::string compacted;
    bool allConverted = true;
    std::string_view line;
    cmd::LineReader::Status status = cmd::LineReader::Status::end;
    // The loop stops at the first failed write: its output would be lost.
    while (out.Errno() == 0) {
        status = in.Next(line);
        if (status == cmd::LineReader::Status::end || status == cmd::LineReader::Status::failed) break;
        ++lineNumber;
        if (status == cmd::LineReader::Status::tooLong) {
            allConverted = false;
            appendLineError(buffer, errors.Buffer(), name, lineNumber,
                            fmt::format("line too long: the reader takes at most {} bytes", largestDocument()));
        } else if (status == cmd::LineReader::Status::noMemory) {
            allConverted = false;
            appendLineError(buffer, errors.Buffer(), name, lineNumber, outOfMemory);
        } else {
            const std::size_t outSize = buffer.size();
            const std::size_t errorsSize = errors.Buffer().size();
            try {
                std::expected<std::string, errors::Error> text = convertLine(reader, service, line);
                if (text) {
                    appendLineQuery(options, buffer, compacted, *text);
                } else {
                    allConverted = false;
                    appendLineError(buffer, errors.Buffer(), name, lineNumber, text.error().Message());
                }
            } catch (const std::bad_alloc&) {
                // What the line had added is taken back, and the line gets its error.
                buffer.resize(outSize);
                errors.Buffer().resize(errorsSize);
                compacted = {};
                allConverted = false;
                appendLineError(buffer, errors.Buffer(), name, lineNumber, outOfMemory);
            }
        }
        if (out.Full() || errors.Full()) flush();
    }
    flush();
    if (out.Errno() != 0) return reportWriteError(out.Errno());
    if (status == cmd::LineReader::Status::failed) {
        diagnose({name, std::strerror(in.Errno())});
        allConverted = false;
    }
    return allConverted ? statusConverted : statusFailed;
}

int run(std::span<const std::string_view> args) {
    std::expected<cmd::Options, cmd::UsageError> options = cmd::ParseOptions(args);
    if (!options) {
        diagnose({options.error().message});
        (void)cmd::WriteAll(STDERR_FILENO, cmd::UsageLine());
        return statusUsage;
    }
    if (options->help) {
        if (auto written = cmd::WriteAll(STDOUT_FILENO, cmd::HelpText()); !written)
            return reportWriteError(written.error());
        return statusConverted;
    }
    if (options->version) {
        if (auto written = cmd::WriteAll(STDOUT_FILENO, "query2aql " QUERY2AQL_VERSION_STRING "\n"); !written)
            return reportWriteError(written.error());
        return statusConverted;
    }

    int fd = STDIN_FILENO;
    std::string_view name = stdinName;
    if (options->file != "-") {
        name = options->file;
        do fd = open(options->file.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
                diagnose({name, std::strerror(errno)});
            return statusFailed;
        }
    }
    int status = statusFailed;
    try {
        status = options->lines ? convertLines(*options, fd, name) : convertOne(*options, fd, name);
    } catch (const std::bad_alloc&) {
        diagnose({name, outOfMemory});
    }
    if (fd != STDIN_FILENO) close(fd);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return run(args);
}
