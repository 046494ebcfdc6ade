/*
 * Spells one byte as an escape, by letter or hex digits, without checking that it is a control
 * character.
 */
#include "cmd/escape.h"

namespace cmd {

void AppendControlEscape(char c, std::string& out, bool backslashWritten) {
    static constexpr char hex[] = "0123456789abcdef";
    if (!backslashWritten) out.push_back('\\');
    switch (c) {
        case '\n': out.push_back('n'); break;
        case '\r': out.push_back('r'); break;
        case '\t': out.push_back('t'); break;
        default:
            out.append("u00");
            // Unsigned, so that no byte gives a negative index: 0x1b appends '1', then 'b'.
            out.push_back(hex[static_cast<unsigned char>(c) >> 4]);
            out.push_back(hex[static_cast<unsigned char>(c) & 0xf]);
    }
}

}  // namespace cmd
