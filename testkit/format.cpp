#include "testkit/format.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace testkit {

namespace detail {

namespace {

std::string demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    if (status != 0 || name == nullptr) return mangled;
    return name.get();
}

}  // namespace

std::string Demangle(const std::type_info& type) { return InnermostQualified(demangle(type.name())); }

std::string InnermostQualified(std::string_view name) {
    // Go names a type by its package's name and its own, whatever the
    // package's path: a chain a::b::c::T keeps its last two parts, b::c::T
    // becoming c::T, as the closest likeness.
    const auto isWordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        if (!isWordChar(name[i])) {
            out += name[i++];
            continue;
        }
        // One chain of words joined by "::": remember where its last two parts begin.
        std::size_t lastStart = i, previousStart = i;
        std::size_t end = i;
        while (true) {
            while (end < name.size() && isWordChar(name[end])) ++end;
            if (name.substr(end, 2) != "::" || end + 2 >= name.size() || !isWordChar(name[end + 2])) break;
            previousStart = lastStart;
            lastStart = end + 2;
            end += 2;
        }
        out += name.substr(previousStart, end - previousStart);
        i = end;
    }
    return out;
}

// Only names that are symbols: the demangler reads a plain "f" as the type
// float.
std::string DemangleSymbol(const char* symbol) {
    return std::string_view(symbol).starts_with("_Z") ? demangle(symbol) : std::string(symbol);
}

}  // namespace detail

namespace {

constexpr char lowerhex[] = "0123456789abcdef";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of s (2 to 4), or 0
// when its first byte starts none: overlong forms, surrogates and code
// points above U+10FFFF are not valid.
std::size_t validSequenceLength(std::string_view s) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(at(i))) return 0;
    }
    return length;
}

// True for a byte that is written as it is: printable ASCII other than the
// quote and the backslash.
bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

void appendHexByte(std::string& out, unsigned char c) {
    out += "\\x";
    out += lowerhex[c >> 4];
    out += lowerhex[c & 0xF];
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the run of plain bytes in one piece.
        std::size_t run = i;
        while (run < text.size() && isPlain(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text.substr(i, run - i));
        i = run;
        if (i == text.size()) break;

        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default: appendHexByte(out, c); break;  // other control characters
            }
            ++i;
            continue;
        }
        const std::size_t length = validSequenceLength(text.substr(i));
        if (length == 0) {
            appendHexByte(out, c);
            ++i;
            continue;
        }
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080 to U+009F, the second block of control characters.
            const auto code = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += lowerhex[code >> 4];
            out += lowerhex[code & 0xF];
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    out += '"';
}

std::string Quote(std::string_view text) {
    std::string out;
    AppendQuoted(out, text);
    return out;
}

namespace detail {

namespace {

// The shortest digits of a number from the standard library's scientific
// form ("-1.2345e+06"), laid out with or without the exponent.
void appendShortest(std::string& out, std::string_view scientific) {
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(),
                    exponent);
    if (mantissa.starts_with('-')) {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits(mantissa.substr(0, 1));
    if (mantissa.size() > 2) digits += mantissa.substr(2);

    if (exponent < -4 || exponent >= 6) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        fmt::format_to(std::back_inserter(out), "e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
        return;
    }
    // The point after the first exponent + 1 digits.
    const int point = exponent + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
        return;
    }
    const auto whole = static_cast<std::size_t>(point);
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return;
    }
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
}

template <class F>
void appendShortestFloat(std::string& out, F value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
        appendShortest(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }
}

}  // namespace

void AppendShortestFloat(std::string& out, double value) { appendShortestFloat(out, value); }
void AppendShortestFloat(std::string& out, float value) { appendShortestFloat(out, value); }

// Sixteen bytes a line: the offset, the bytes in hexadecimal in two groups
// of eight, and the printable ones between bars; a short last line keeps
// the columns.
void AppendHexDump(std::string& out, const unsigned char* data, std::size_t size, std::string_view indent) {
    for (std::size_t offset = 0; offset < size; offset += 16) {
        out += indent;
        fmt::format_to(std::back_inserter(out), "{:08x}  ", offset);
        std::string chars;
        for (std::size_t k = 0; k < 16; ++k) {
            if (offset + k < size) {
                const unsigned char c = data[offset + k];
                out += lowerhex[c >> 4];
                out += lowerhex[c & 0xF];
                out += ' ';
                chars += c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
            } else {
                out += "   ";
            }
            if (k == 7) out += ' ';
        }
        out += " |";
        out += chars;
        out += "|\n";
    }
}

}  // namespace detail

}  // namespace testkit
