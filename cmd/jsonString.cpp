#include "cmd/jsonString.h"

#include <cstddef>

#include <simdjson.h>

#include "query2aql/text/escape.h"

namespace cmd {
namespace {

using query2aql::text::Form;

// The length of the UTF-8 sequence that a lead byte announces, 0 for a byte
// that cannot begin one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// Appends text that holds invalid UTF-8, escaped: each valid sequence as
// itself or its escape, each byte that begins none as the replacement
// character.
void appendRepaired(std::string_view text, std::string& out) {
    std::string_view::size_type i = 0;
    while (i < text.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
        if (length != 0 && i + length <= text.size() && simdjson::validate_utf8(text.data() + i, length)) {
            query2aql::text::AppendEscaped(out, text.substr(i, length), Form::LineSafeJSONString);
            i += length;
        } else {
            out.append("\\ufffd");
            ++i;
        }
    }
}

}  // namespace

void AppendJSONString(std::string_view text, std::string& out) {
    const std::size_t size = out.size();
    out.push_back('"');
    // The usual text, ASCII, is written and found to be ASCII in one pass;
    // only other texts are checked for valid UTF-8.
    if (!query2aql::text::AppendEscaped(out, text, Form::LineSafeJSONString) &&
        !simdjson::validate_utf8(text.data(), text.size())) {
        out.resize(size + 1);
        appendRepaired(text, out);
    }
    out.push_back('"');
}

}  // namespace cmd
