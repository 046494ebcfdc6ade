/*
 * Builds the line in a string, each part escaped as it is added, so that Diagnose hands standard
 * error the whole line in a single WriteAll call.
 */
#include "cmd/diagnostic.h"

#include <unistd.h>

#include "cmd/stream.h"
#include "query2aql/text/escape.h"

namespace cmd {

void AppendDiagnostic(std::string& out, std::initializer_list<std::string_view> parts) {
    out.append("query2aql");
    for (std::string_view part : parts) {
        out.append(": ");
        query2aql::text::AppendEscaped(out, part, query2aql::text::Form::Controls);
    }
    out.push_back('\n');
}

void Diagnose(std::initializer_list<std::string_view> parts) {
    std::string line;
    AppendDiagnostic(line, parts);
    (void)WriteAll(STDERR_FILENO, line);
}

}  // namespace cmd
