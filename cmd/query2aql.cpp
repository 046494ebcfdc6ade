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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "query2aql/aql/queryConverter.h"
#include "cmd/bindRequest.h"
#include "cmd/compact.h"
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
void diagnose(std::string_view line) { (void)cmd::WriteAll(STDERR_FILENO, fmt::format("query2aql: {}\n", line)); }

// The line reader leaves room after each line for the reader to parse it in place.
static_assert(cmd::LineReader::Padding >= json::Reader::Padding);

// Converts a record: the text (with --bind, and its bind variables), or the
// converter's message.
std::expected<aql::BoundQuery, errors::Error> convert(const cmd::Options& options, const aql::Service& service,
                                                      entity::IncomingQueryJSON& query) {
    if (options.bind) return service.ConvertQueryBind(query);
    std::expected<std::string, errors::Error> text = service.ConvertQuery(query);
    if (!text) return std::unexpected(cmd::WithBindHint(std::move(text.error()), query));
    return aql::BoundQuery{std::move(*text), {}};
}

// Converts one line; the text, or the reader's or converter's message.
std::expected<aql::BoundQuery, errors::Error> convertLine(const cmd::Options& options, json::Reader& reader,
                                                          const aql::Service& service, std::string_view line) {
    entity::IncomingQueryJSON query;
    if (auto decoded = reader.ReadPadded(line, query); !decoded) return std::unexpected(decoded.error());
    return convert(options, service, query);
}

int reportWriteError(int error) {
    diagnose(fmt::format("write error: {}", std::strerror(error)));
    return statusFailed;
}

int convertOne(const cmd::Options& options, int fd, std::string_view name) {
    entity::IncomingQueryJSON query;
    {
        // The document and the reader's parser are let go before the text is
        // made, so that a large document, its parse and its text are never
        // held at once.
        std::string document;
        if (auto read = cmd::ReadAll(fd, document); !read) {
            diagnose(fmt::format("{}: {}", name, std::strerror(read.error())));
            return statusFailed;
        }
        json::Reader reader;
        // ReadAll leaves room after the document, which spares the reader its copy.
        const bool padded = document.capacity() - document.size() >= json::Reader::Padding;
        if (auto decoded = padded ? reader.ReadPadded(document, query) : reader.Read(document, query); !decoded) {
            diagnose(fmt::format("{}: {}", name, decoded.error().Message()));
            return statusFailed;
        }
    }
    const aql::Service service =
        aql::NewService([](std::string_view notice) { diagnose(fmt::format("warning: {}", notice)); });
    std::expected<aql::BoundQuery, errors::Error> bound = convert(options, service, query);
    if (!bound) {
        diagnose(fmt::format("{}: {}", name, bound.error().Message()));
        return statusFailed;
    }
    query = {};
    std::string text = std::move(bound->Query);
    std::string compacted;
    if (options.compact) {
        cmd::AppendCompact(text, compacted);
        text = std::move(compacted);
    }
    if (options.bind) {
        std::string body;
        cmd::AppendRequestBody(text, bound->BindVars, body);
        text = std::move(body);
    }
    // The line feed is written on its own: appending it could copy the whole text.
    auto written = cmd::WriteAll(STDOUT_FILENO, text);
    if (written) written = cmd::WriteAll(STDOUT_FILENO, "\n");
    if (!written) return reportWriteError(written.error());
    return statusConverted;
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
    cmd::LineReader in(fd, flush);
    std::string& buffer = out.Buffer();
    std::string compacted;
    bool allConverted = true;
    std::string_view line;
    cmd::LineReader::Status status;
    while ((status = in.Next(line)) == cmd::LineReader::Status::line) {
        ++lineNumber;
        std::expected<aql::BoundQuery, errors::Error> text = convertLine(options, reader, service, line);
        if (text) {
            std::string_view query = text->Query;
            if (options.compact) {
                compacted.clear();
                cmd::AppendCompact(query, compacted);
                query = compacted;
            }
            if (options.bind) {
                cmd::AppendRequestBody(query, text->BindVars, buffer);
                buffer.push_back('\n');
            } else {
                buffer.append(R"({"query":)");
                cmd::AppendJSONString(query, buffer);
                buffer.append("}\n");
            }
        } else {
            allConverted = false;
            const std::string& message = text.error().Message();
            const fmt::format_int number(lineNumber);
            // Appended piece by piece, the line number formatted once for
            // both: through fmt's inserter into a string the message line
            // costs several times these appends, and refused documents can
            // be a good share of the input.
            errors.Buffer()
                .append("query2aql: ")
                .append(name)
                .append(": line ")
                .append(number.data(), number.size())
                .append(": ")
                .append(message)
                .push_back('\n');
            buffer.append(R"({"error":)");
            cmd::AppendJSONString(message, buffer);
            buffer.append(R"(,"line":)");
            buffer.append(number.data(), number.size());
            buffer.append("}\n");
        }
        if (out.Full() || errors.Full()) flush();
    }
    flush();
    if (status == cmd::LineReader::Status::failed) {
        diagnose(fmt::format("{}: {}", name, std::strerror(in.Errno())));
        allConverted = false;
    }
    if (out.Errno() != 0) return reportWriteError(out.Errno());
    return allConverted ? statusConverted : statusFailed;
}

int run(std::span<const std::string_view> args) {
    std::expected<cmd::Options, cmd::UsageError> options = cmd::ParseOptions(args);
    if (!options) {
        diagnose(options.error().message);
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
            diagnose(fmt::format("{}: {}", name, std::strerror(errno)));
            return statusFailed;
        }
    }
    const int status = options->lines ? convertLines(*options, fd, name) : convertOne(*options, fd, name);
    if (fd != STDIN_FILENO) close(fd);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return run(args);
}
