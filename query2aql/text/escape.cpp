#include "query2aql/text/escape.h"

#include <array>
#include <cstring>

namespace query2aql::text {
namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

// What a form escapes, as named choices.
struct Description {
    // Whether the double quote and the backslash are written after a backslash.
    bool quoteAndBackslash = false;
    // Whether a backslash is written as four of them (a pattern inside a string).
    bool doubledBackslash = false;
    // Whether U+007F is written as \u007f.
    bool deleteCharacter = false;
    // The control characters written as a backslash and a letter; the others
    // are written as \u00XX.
    std::string_view shortLetters;
};

// The control characters that have a letter of their own, and the letter.
constexpr std::string_view shortControls = "\b\f\n\r\t";
constexpr std::string_view shortControlLetters = "bfnrt";

constexpr Description describe(Form form) {
    switch (form) {
        case Form::JSONString: return {.quoteAndBackslash = true, .shortLetters = "bfnrt"};
        case Form::JSONPattern: return {.quoteAndBackslash = true, .doubledBackslash = true, .shortLetters = "bfnrt"};
        case Form::Controls: return {.deleteCharacter = true, .shortLetters = "nrt"};
        case Form::QuotedControls: return {.quoteAndBackslash = true, .deleteCharacter = true, .shortLetters = "nrt"};
        case Form::PathKey: return {.quoteAndBackslash = true, .deleteCharacter = true, .shortLetters = ""};
    }
    return {};
}

// A byte's escape: empty when the byte is written as it is.
struct Escape {
    unsigned char size = 0;
    std::array<char, 7> text{};

    constexpr void set(std::string_view escape) {
        size = static_cast<unsigned char>(escape.size());
        for (std::size_t i = 0; i < escape.size(); ++i) text[i] = escape[i];
    }
};

using Table = std::array<Escape, 256>;

constexpr Table tableOf(Form form) {
    const Description description = describe(form);
    Table table{};
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        const auto c = static_cast<char>(byte);
        const std::size_t control = shortControls.find(c);
        if (control != std::string_view::npos && description.shortLetters.find(shortControlLetters[control]) != std::string_view::npos) {
            const char escape[] = {'\\', shortControlLetters[control]};
            table[byte].set({escape, 2});
        } else {
            const char escape[] = {'\\', 'u', '0', '0', hexDigits[byte >> 4], hexDigits[byte & 0xf]};
            table[byte].set({escape, 6});
        }
    }
    if (description.deleteCharacter) table[0x7f].set("\\u007f");
    if (description.quoteAndBackslash) {
        table['"'].set("\\\"");
        table['\\'].set(description.doubledBackslash ? "\\\\\\\\" : "\\\\");
    }
    return table;
}

constexpr std::array<Table, 5> tables = {
    tableOf(Form::JSONString), tableOf(Form::JSONPattern), tableOf(Form::Controls),
    tableOf(Form::QuotedControls), tableOf(Form::PathKey),
};

const Table& tableFor(Form form) { return tables[static_cast<std::size_t>(form)]; }

const Escape& escapeOf(const Table& table, char c) { return table[static_cast<unsigned char>(c)]; }

// The first byte from `from` on that the table escapes, or end.
const char* findEscaped(const Table& table, const char* from, const char* end) {
    while (from != end && escapeOf(table, *from).size == 0) ++from;
    return from;
}

}  // namespace

std::size_t PlainPrefix(std::string_view text, Form form) {
    return static_cast<std::size_t>(findEscaped(tableFor(form), text.data(), text.data() + text.size()) - text.data());
}

std::size_t EscapedSize(std::string_view text, Form form) {
    const Table& table = tableFor(form);
    std::size_t size = text.size();
    const char* const end = text.data() + text.size();
    for (const char* at = findEscaped(table, text.data(), end); at != end; at = findEscaped(table, at + 1, end))
        size += escapeOf(table, *at).size - 1u;
    return size;
}

char* WriteEscaped(char* at, std::string_view text, Form form) {
    const Table& table = tableFor(form);
    const char* from = text.data();
    const char* const end = from + text.size();
    while (true) {
        const char* const escaped = findEscaped(table, from, end);
        if (escaped != from) {
            std::memcpy(at, from, static_cast<std::size_t>(escaped - from));
            at += escaped - from;
        }
        if (escaped == end) return at;
        const Escape& escape = escapeOf(table, *escaped);
        std::memcpy(at, escape.text.data(), escape.size);
        at += escape.size;
        from = escaped + 1;
    }
}

void AppendEscaped(std::string& out, std::string_view text, Form form) {
    const std::size_t size = out.size();
    const std::size_t escapedSize = EscapedSize(text, form);
    // The writer returns the size it wrote rather than the one it is handed:
    // libstdc++ 12 hands over the grown capacity, not the size asked for.
    out.resize_and_overwrite(size + escapedSize, [&](char* data, std::size_t) {
        return static_cast<std::size_t>(WriteEscaped(data + size, text, form) - data);
    });
}

std::size_t AppendEscape(std::string& out, std::string_view text, Form form) {
    const Escape& escape = escapeOf(tableFor(form), text.front());
    if (escape.size == 0)
        out.push_back(text.front());
    else
        out.append(escape.text.data(), escape.size);
    return 1;
}

}  // namespace query2aql::text
