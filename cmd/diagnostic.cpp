#include "cmd/diagnostic.h"

#include <algorithm>

namespace cmd {
namespace {

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    while (!text.empty()) {
        const auto plain = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), isControl) - text.begin());
        out.append(text.substr(0, plain));
        if (plain == text.size()) return;
        const auto c = static_cast<unsigned char>(text[plain]);
        out.push_back('\\');
        switch (c) {
            case '\n': out.push_back('n'); break;
            case '\r': out.push_back('r'); break;
            case '\t': out.push_back('t'); break;
            default:
                out.push_back('x');
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
        }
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

}  // namespace cmd
