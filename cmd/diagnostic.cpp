#include "cmd/diagnostic.h"

#include <algorithm>

#include <unistd.h>

#include "cmd/escape.h"
#include "cmd/stream.h"

namespace cmd {
namespace {

void appendEscaped(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const auto plain = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), IsControl) - text.begin());
        out.append(text.substr(0, plain));
        if (plain == text.size()) return;
        AppendControlEscape(text[plain], out);
        text.remove_prefix(plain + 1);
    }
}

}  // namespace

void AppendDiagnostic(std::string& out, std::initializer_list<std::string_view> parts) {
    out.append("query2aql");
    for (std::string_view part : parts) {
        out.append(": ");
        appendEscaped(out, part);
    }
    out.push_back('\n');
}

void Diagnose(std::initializer_list<std::string_view> parts) {
    std::string line;
    AppendDiagnostic(line, parts);
    (void)WriteAll(STDERR_FILENO, line);
}

}  // namespace cmd
