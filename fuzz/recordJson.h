// A small writer of query documents from records, for the fuzz targets and
// the adversarial tests. Its choices (how a key is capitalised or escaped,
// which characters of a text are escaped, which blanks stand between tokens,
// whether a zero field is left out, whether an unknown key is slipped in)
// come from a chooser, so a fuzzer can steer them; without one it writes the
// plain document, every key in its usual spelling and every field in the
// order of its record's table (entity/detail/recordFields.h).
//
//   std::string document = fuzzkit::WriteDocument(query);
//   fuzzkit::Chooser pick = [&](std::size_t n) { return provider.ConsumeIntegralInRange<std::size_t>(0, n - 1); };
//   std::string odd = fuzzkit::WriteDocument(query, pick);
//
// Texts are written as they are, byte for byte, with only the escapes JSON
// needs or the chooser asks for; a text that is no valid UTF-8 therefore
// makes a document that a strict reader refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/entity/detail/recordFields.h"
#include "query2aql/entity/queryStruct.h"

namespace fuzzkit {

// Returns a number in [0, n); n is at least 1.
using Chooser = std::function<std::size_t(std::size_t n)>;

class DocumentWriter {
public:
    explicit DocumentWriter(Chooser pick) : pick_(std::move(pick)) {}

    std::string write(const query2aql::entity::IncomingQueryJSON& q) {
        out_.clear();
        blank();
        value(q);
        blank();
        return std::move(out_);
    }

    // A JSON string literal of text, escaped as the chooser says.
    void string(std::string_view text) {
        static constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += static_cast<char>(c);
            } else if (c < 0x20) {
                const char* shortForm = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\b' ? "\\b" : c == '\f' ? "\\f" : nullptr;
                if (shortForm != nullptr && choose(2) == 0) {
                    out_ += shortForm;
                } else {
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 0xF];
                }
            } else if (c < 0x80) {
                switch (choose(c == '/' ? 2 : 8)) {
                    case 1:
                        out_ += c == '/' ? "\\/" : "\\u00";
                        if (c != '/') {
                            out_ += hex[c >> 4];
                            out_ += hex[c & 0xF];
                        }
                        break;
                    default: out_ += static_cast<char>(c);
                }
            } else {
                // A valid UTF-8 sequence may go as a \u escape (a pair of
                // them beyond the basic plane); anything else goes raw.
                const std::size_t length = c > 0xF4 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
                std::uint32_t point = 0;
                if (length > 1 && i + length <= text.size() && sequenceValid(text.substr(i, length), point) &&
                    choose(3) == 0) {
                    auto unit = [&](std::uint32_t u) {
                        out_ += "\\u";
                        for (int shift = 12; shift >= 0; shift -= 4) out_ += hex[(u >> shift) & 0xF];
                    };
                    if (point >= 0x10000) {
                        unit(0xD800 + ((point - 0x10000) >> 10));
                        unit(0xDC00 + ((point - 0x10000) & 0x3FF));
                    } else {
                        unit(point);
                    }
                    i += length - 1;
                } else {
                    out_ += static_cast<char>(c);
                }
            }
        }
        out_ += '"';
    }

private:
    static bool sequenceValid(std::string_view s, std::uint32_t& point) {
        const auto lead = static_cast<unsigned char>(s[0]);
        point = s.size() == 2 ? (lead & 0x1F) : s.size() == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < s.size(); ++k) {
            const auto follow = static_cast<unsigned char>(s[k]);
            if ((follow & 0xC0) != 0x80) return false;
            point = (point << 6) | (follow & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        return point >= least[s.size()] && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
    }

    std::size_t choose(std::size_t n) { return pick_ ? pick_(n) : 0; }

    // Whether to write a field whose value may be its zero value.
    bool keep(bool zero) { return !zero || choose(4) != 1; }

    void blank() {
        static constexpr std::string_view blanks[] = {"", " ", "\t", "\n", "\r\n", "\n\t\t  "};
        out_ += blanks[choose(6)];
    }

    void beginObject() {
        out_ += '{';
        blank();
        first_.push_back(true);
        // Sometimes an unknown key first, with a value the reader must skip.
        if (choose(8) == 1) {
            comma();
            out_ += "\"id\"";
            blank();
            out_ += ':';
            blank();
            junk(static_cast<int>(choose(4)));
        }
    }

    void endObject() {
        blank();
        out_ += '}';
        first_.pop_back();
    }

    void comma() {
        if (!first_.back()) {
            out_ += ',';
            blank();
        }
        first_.back() = false;
    }

    // A value under an unknown key: anything well-formed, nested a little.
    void junk(int depth) {
        switch (depth <= 0 ? choose(4) : choose(6)) {
            case 0: out_ += "null"; break;
            case 1: out_ += "-12.5e3"; break;
            case 2: string("skipped \"value\""); break;
            case 3: out_ += "true"; break;
            case 4:
                out_ += '[';
                junk(depth - 1);
                out_ += ",{\"entities\":7}]";
                break;
            default:
                out_ += "{\"limit\":";
                junk(depth - 1);
                out_ += ",\"LIMIT\":[]}";
        }
    }

    // The key in its usual spelling, as the field is named, in capitals, in
    // small letters, or with one letter as a \u escape.
    void key(std::string_view spelling, std::string_view fieldName) {
        comma();
        std::string k(spelling);
        switch (choose(6)) {
            case 1: k = fieldName; break;
            case 2:
                for (char& c : k) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
                break;
            case 3:
                for (char& c : k) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
                break;
            case 4: {
                static constexpr char hex[] = "0123456789abcdef";
                const auto c = static_cast<unsigned char>(k[0]);
                out_ += "\"\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 0xF];
                out_ += k.substr(1);
                out_ += '"';
                blank();
                out_ += ':';
                blank();
                return;
            }
            default: break;
        }
        out_ += '"';
        out_ += k;
        out_ += '"';
        blank();
        out_ += ':';
        blank();
    }

    // A record as an object of its fields in the order of its table, each
    // under its key; a field at its zero value is now and then left out.
    template <query2aql::entity::detail::Record T>
    void value(const T& record) {
        beginObject();
        query2aql::entity::detail::ForEachField<T>([&](const auto& field, auto) {
            const auto& member = record.*field.member;
            if (!keep(isZero(member))) return;
            key(field.spelling, field.name);
            value(member);
        });
        endObject();
    }
    void value(std::string_view text) { string(text); }
    void value(std::int64_t integer) { out_ += std::to_string(integer); }
    template <class Item>
    void value(const std::vector<Item>& items) {
        out_ += '[';
        blank();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) {
                out_ += ',';
                blank();
            }
            value(items[i]);
        }
        blank();
        out_ += ']';
    }

    static bool isZero(std::string_view text) { return text.empty(); }
    static bool isZero(std::int64_t integer) { return integer == 0; }
    template <class Item>
    static bool isZero(const std::vector<Item>& items) {
        return items.empty();
    }
    template <query2aql::entity::detail::Record T>
    static bool isZero(const T& record) {
        bool zero = true;
        query2aql::entity::detail::ForEachField<T>(
            [&](const auto& field, auto) { zero = zero && isZero(record.*field.member); });
        return zero;
    }

    Chooser pick_;
    std::string out_;
    std::vector<bool> first_;
};

// The document of q, written with the chooser's choices or plainly.
inline std::string WriteDocument(const query2aql::entity::IncomingQueryJSON& q, Chooser pick = {}) {
    return DocumentWriter(std::move(pick)).write(q);
}

}  // namespace fuzzkit
