// An independent reader of converted query texts, for the fuzz targets and
// the adversarial tests: it lexes the text, walks it line by line against the
// shapes the converter writes, and compares every name and value it finds
// with the record the text was made from.
//
//   query2aql::entity::IncomingQueryJSON query = ...;      // after a successful conversion
//   std::string text = *service.ConvertQuery(query);
//   if (auto fault = fuzzkit::CheckQueryText(query, text)) std::puts(fault->c_str());
//
// What a clean text satisfies:
//   - every double-quoted literal and every backticked name is closed, and
//     holds no escape but \" (\` in names) and \\;
//   - every written block carries exactly one comparison line per
//     constraint, in the constraints' order, on the right variable;
//   - every constraint value stands inside a quoted literal, or bare as a
//     number literal, true or false, and says exactly the record's value (a
//     LIKE pattern: with its backslashes doubled, between wildcards);
//   - every name stands bare only when it is a plain name (an identifier and
//     no reserved word), else between backticks, and says the record's name;
//   - a node block is written at most once, every variable the text reads
//     was bound before, and no node block iterates a collection named like a
//     variable bound before it.
// The checker shares no code with the converter, so a fault in the
// converter's writing rules cannot hide itself here.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "query2aql/entity/detail/recordFields.h"
#include "query2aql/entity/queryStruct.h"

namespace fuzzkit {

// ---------------------------------------------------------------------------
// Words and literals

// ASCII classes by hand: <cctype> depends on the locale.
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isWordChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }

// An identifier of the query language: a letter, or underscores and then a
// letter, followed by letters, digits and underscores.
inline bool isIdentifierWord(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size() && word[i] == '_') ++i;
    if (i == word.size() || !isAsciiLetter(word[i])) return false;
    return std::all_of(word.begin() + static_cast<std::ptrdiff_t>(i), word.end(), isWordChar);
}

inline bool isKeyword(std::string_view word) {
    static constexpr std::string_view keywords[] = {
        "AGGREGATE", "ALL",     "ALL_SHORTEST_PATHS", "AND",      "ANY",              "ASC",
        "COLLECT",   "DESC",    "DISTINCT",           "FALSE",    "FILTER",           "FOR",
        "GRAPH",     "IN",      "INBOUND",            "INSERT",   "INTO",             "K_PATHS",
        "K_SHORTEST_PATHS",     "LET",                "LIKE",     "LIMIT",            "NONE",
        "NOT",       "NULL",    "OR",                 "OUTBOUND", "REMOVE",           "REPLACE",
        "RETURN",    "SHORTEST_PATH",                 "SORT",     "TRUE",             "UPDATE",
        "UPSERT",    "WINDOW",  "WITH"};
    std::string upper(word);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return std::ranges::find(keywords, upper) != std::end(keywords);
}

// May stand bare in the text.
inline bool isBareName(std::string_view word) { return isIdentifierWord(word) && !isKeyword(word); }

// Words of letters, digits and underscores, each beginning with a letter or
// an underscore, joined by single points: read as a nested attribute.
inline std::optional<std::vector<std::string_view>> pathWords(std::string_view name) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        const std::string_view word = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (word.empty() || isAsciiDigit(word[0]) || !std::all_of(word.begin(), word.end(), isWordChar))
            return std::nullopt;
        words.push_back(word);
        if (dot == std::string_view::npos) return words;
        start = dot + 1;
    }
}

// The number literals the text may carry bare: an optional minus sign, 0 or a
// digit 1-9 and more digits, then optionally a point and one or more digits.
inline bool isNumberLiteralText(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    if (i == text.size() || !isAsciiDigit(text[i])) return false;
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < text.size() && isAsciiDigit(text[i])) ++i;
    }
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
    if (i == text.size()) return false;
    while (i < text.size() && isAsciiDigit(text[i])) ++i;
    return i == text.size();
}

// Every byte sequence is valid UTF-8 or not; the reader refuses invalid ones.
inline bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto follow = static_cast<unsigned char>(text[i + k]);
            if ((follow & 0xC0) != 0x80) return false;
            point = (point << 6) | (follow & 0x3F);
        }
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
            (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// ---------------------------------------------------------------------------
// A cursor over one line of the text

class Cursor {
public:
    explicit Cursor(std::string_view line) : line_(line) {}

    [[nodiscard]] bool atEnd() const { return at_ == line_.size(); }
    [[nodiscard]] std::string_view rest() const { return line_.substr(at_); }

    // Takes the literal text when it comes next.
    bool take(std::string_view text) {
        if (rest().substr(0, text.size()) != text) return false;
        at_ += text.size();
        return true;
    }

    // A decimal integer with an optional minus sign.
    std::optional<std::int64_t> integer() {
        std::int64_t value = 0;
        const char* first = line_.data() + at_;
        const auto [end, ec] = std::from_chars(first, line_.data() + line_.size(), value);
        if (ec != std::errc{}) return std::nullopt;
        // No leading zeros and no "-0": the converter writes decimal as is.
        const std::string_view written(first, static_cast<std::size_t>(end - first));
        if (written.size() > 1 && (written[0] == '0' || (written[0] == '-' && written[1] == '0'))) return std::nullopt;
        at_ += written.size();
        return value;
    }

    // A run of letters, digits and underscores (a bare name or bare value).
    std::string_view word() {
        const std::size_t start = at_;
        while (at_ < line_.size() && isWordChar(line_[at_])) ++at_;
        return line_.substr(start, at_ - start);
    }

    // A literal opened by quote, with a backslash before every quote and
    // every backslash inside, decoded; none if unclosed or badly escaped.
    std::optional<std::string> quoted(char quote) {
        if (at_ == line_.size() || line_[at_] != quote) return std::nullopt;
        std::string decoded;
        for (std::size_t i = at_ + 1; i < line_.size(); ++i) {
            if (line_[i] == '\\') {
                if (i + 1 == line_.size() || (line_[i + 1] != quote && line_[i + 1] != '\\')) return std::nullopt;
                decoded.push_back(line_[++i]);
            } else if (line_[i] == quote) {
                at_ = i + 1;
                return decoded;
            } else {
                decoded.push_back(line_[i]);
            }
        }
        return std::nullopt;
    }

    // A collection or function name: bare when plain, else backticked.
    std::optional<std::string> name() {
        if (at_ < line_.size() && line_[at_] == '`') return quoted('`');
        const std::string_view bare = word();
        if (!isBareName(bare)) return std::nullopt;
        return std::string(bare);
    }

    // An attribute: one or more names joined by points, as written.
    std::optional<std::vector<std::string>> attribute() {
        std::vector<std::string> segments;
        do {
            auto segment = name();
            if (!segment) return std::nullopt;
            segments.push_back(std::move(*segment));
        } while (take("."));
        return segments;
    }

    // A value: a quoted literal (quoted true) or a bare number, true or false.
    std::optional<std::string> value(bool& quotedForm) {
        quotedForm = at_ < line_.size() && line_[at_] == '"';
        if (quotedForm) return quoted('"');
        const std::size_t start = at_;
        if (at_ < line_.size() && line_[at_] == '-') ++at_;
        while (at_ < line_.size() && (isAsciiDigit(line_[at_]) || line_[at_] == '.' || isAsciiLetter(line_[at_])))
            ++at_;
        const std::string_view bare = line_.substr(start, at_ - start);
        if (bare == "true" || bare == "false" || isNumberLiteralText(bare)) return std::string(bare);
        return std::nullopt;
    }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// Lines

// Cuts the text into lines at the line feeds that stand outside literals; a
// line feed inside a quoted value belongs to its line. Fails when a literal
// is left open at the end of the text.
inline std::optional<std::vector<std::string_view>> splitLogicalLines(std::string_view text, std::string& fault) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    char open = 0;  // the quote of the literal we are in, or 0
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (open != 0) {
            if (c == '\\') {
                ++i;
            } else if (c == open) {
                open = 0;
            }
        } else if (c == '"' || c == '`') {
            open = c;
        } else if (c == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (open != 0) {
        fault = std::string("a literal opened with ") + open + " is never closed";
        return std::nullopt;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The attribute as written means the record's attribute: a path keeps one
// segment per word, any other name is one segment.
inline bool sameAttribute(const std::vector<std::string>& written, std::string_view attribute) {
    if (const auto words = pathWords(attribute)) {
        if (written.size() != words->size()) return false;
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (written[i] != (*words)[i]) return false;
        }
        return true;
    }
    return written.size() == 1 && written[0] == attribute;
}

// One comparison of a FILTER or AND line, against its constraint. Returns a
// fault or nothing.
inline std::optional<std::string> checkComparison(Cursor& c, const query2aql::entity::QueryConstraintStruct& constraint,
                                                  char variable) {
    const std::string_view var(&variable, 1);
    bool likeForm = false;
    std::optional<std::vector<std::string>> attr;
    if (variable == 'p') {
        if (c.take("p.edges[* RETURN LIKE(CURRENT.")) {
            likeForm = true;
            attr = c.attribute();
            if (!attr || !c.take(", ")) return "bad attribute in a relation pattern comparison";
        } else if (c.take("p.edges[*].")) {
            attr = c.attribute();
            if (!attr || !c.take(" ALL ")) return "bad attribute in a relation comparison";
        } else {
            return "a path comparison that does not test p.edges";
        }
    } else {
        if (!c.take(var) || !c.take(".")) return std::string("a comparison that does not test ") + variable;
        attr = c.attribute();
        if (!attr || !c.take(" ")) return "bad attribute in a comparison";
    }
    if (!sameAttribute(*attr, constraint.Attribute)) return "the attribute written is not the record's attribute";

    bool pattern = likeForm;
    if (!likeForm) {
        static constexpr std::array<std::string_view, 8> operators{"NOT LIKE ", "LIKE ", "== ", "!= ",
                                                                   "<= ",       ">= ",   "< ",  "> "};
        const auto op = std::find_if(operators.begin(), operators.end(), [&](std::string_view o) { return c.take(o); });
        if (op == operators.end()) return "no known operator";
        pattern = op->find("LIKE") != std::string_view::npos;
        // The query language has no "ALL LIKE": patterns on edges take the
        // form above.
        if (pattern && variable == 'p') return "a pattern operator after ALL";
    }
    bool quotedForm = false;
    const auto value = c.value(quotedForm);
    if (!value) return "a value that is neither a quoted literal nor a number, true or false";
    if (pattern) {
        // A backslash escapes inside a LIKE pattern, so the pattern holds each
        // of the value's backslashes twice.
        std::string expected = "%";
        for (const char ch : constraint.Value) expected.append(ch == '\\' ? 2 : 1, ch);
        expected += '%';
        if (!quotedForm || *value != expected) return "the pattern is not the record's value";
    } else if (*value != constraint.Value) {
        return "the value written is not the record's value";
    } else {
        // Texts ("string", and "text" read as it) keep their quotes; other
        // values stand bare exactly when they can.
        const bool text = constraint.DataType == "string" || constraint.DataType == "text";
        const bool bareable = constraint.Value == "true" || constraint.Value == "false" ||
                              isNumberLiteralText(constraint.Value);
        if (quotedForm != (text || !bareable)) return "a value in the wrong form for its data type";
    }
    if (likeForm && !(c.take(")] ALL == true") || c.take(")] ALL == false")))
        return "a relation pattern comparison without its closing";
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The whole text

// Checks the text that converting query gave (query as it is after the
// conversion: Limit already -1 when it has modifiers). Returns the first
// fault found, or nothing.
inline std::optional<std::string> CheckQueryText(const query2aql::entity::IncomingQueryJSON& query, std::string_view text) {
    std::string fault;
    const auto split = splitLogicalLines(text, fault);
    if (!split) return fault;
    const std::vector<std::string_view>& lines = *split;
    const std::size_t entityCount = query.Entities.size();
    const std::size_t relationCount = query.Relations.size();

    std::vector<bool> nodeWritten(entityCount, false);
    std::vector<bool> relationWritten(relationCount, false);
    std::unordered_set<std::string> declared;  // the block variables, as the text declares them
    std::size_t at = 0;
    auto where = [&](std::string_view what) {
        return std::string(what) + " (line " + std::to_string(at + 1) + ": " +
               std::string(at < lines.size() ? lines[at].substr(0, 200) : "end of text") + ")";
    };
    auto index = [](std::int64_t value, std::size_t size) -> std::optional<std::size_t> {
        if (value < 0 || static_cast<std::uint64_t>(value) >= size) return std::nullopt;
        return static_cast<std::size_t>(value);
    };
    // The comparison lines of one constraint list, starting at lines[at].
    auto comparisons = [&](const std::vector<query2aql::entity::QueryConstraintStruct>& constraints,
                           char variable) -> std::optional<std::string> {
        for (std::size_t k = 0; k < constraints.size(); ++k, ++at) {
            if (at == lines.size()) return where("missing comparison lines");
            Cursor c(lines[at]);
            if (!c.take(k == 0 ? "\tFILTER " : "\tAND ")) return where("missing or misplaced comparison line");
            if (auto bad = checkComparison(c, constraints[k], variable)) return where(*bad);
            if (!c.take(" ") || !c.atEnd()) return where("a comparison line with trailing text");
        }
        return std::nullopt;
    };

    // The WITH line: names of collections, each said once.
    if (at < lines.size() && lines[at].starts_with("WITH ")) {
        Cursor c(lines[at]);
        c.take("WITH ");
        std::vector<std::string> names;
        do {
            auto name = c.name();
            if (!name) return where("a collection name in the WITH line written bare though not plain");
            if (std::none_of(query.Entities.begin(), query.Entities.end(),
                             [&](const query2aql::entity::QueryEntityStruct& e) { return e.Type == *name; }))
                return where("a WITH name that names no entity's collection");
            if (std::find(names.begin(), names.end(), *name) != names.end()) return where("a WITH name twice");
            names.push_back(std::move(*name));
        } while (c.take(", "));
        if (!c.atEnd()) return where("trailing text in the WITH line");
        ++at;
    }

    // The blocks.
    while (at < lines.size() && lines[at].starts_with("LET ") && !lines[at].starts_with("LET nodes") &&
           !lines[at].starts_with("LET edges")) {
        Cursor head(lines[at]);
        head.take("LET ");
        const bool node = head.take("n");
        if (!node && !head.take("r")) return where("a block of an unknown kind");
        const auto number = head.integer();
        if (!number || !head.take(" = (") || !head.atEnd()) return where("a bad block header");
        ++at;
        if (node) {
            const auto i = index(*number, entityCount);
            if (!i) return where("a node block of an entity that does not exist");
            if (nodeWritten[*i]) return where("a node block written twice");
            nodeWritten[*i] = true;
            if (at == lines.size()) return where("a node block cut short");
            Cursor forLine(lines[at]);
            if (!forLine.take("\tFOR x IN ")) return where("a node block without its FOR line");
            const auto collection = forLine.name();
            if (!collection || !forLine.take(" ") || !forLine.atEnd())
                return where("a collection name written bare though not plain");
            if (*collection != query.Entities[*i].Type) return where("the collection is not the entity's type");
            // FOR x IN n0 iterates the variable n0 once a block has declared
            // it, whatever collection is called so, and backticks do not help.
            if (declared.contains(*collection)) return where("a collection named like a variable declared before");
            declared.insert("n" + std::to_string(*number));
            ++at;
            if (auto bad = comparisons(query.Entities[*i].Constraints, 'x')) return bad;
            if (at + 1 >= lines.size() || lines[at] != "\tRETURN x" || lines[at + 1] != ")")
                return where("a node block without its closing lines");
            at += 2;
            continue;
        }

        const auto i = index(*number, relationCount);
        if (!i) return where("a traversal block of a relation that does not exist");
        if (relationWritten[*i]) return where("a traversal block written twice");
        relationWritten[*i] = true;
        declared.insert("r" + std::to_string(*number));
        const query2aql::entity::QueryRelationStruct& relation = query.Relations[*i];
        const bool outbound = relation.EntityFrom >= 0;
        if (!outbound && relation.EntityTo < 0) return where("a traversal block for a relation with no end");
        const std::int64_t start = outbound ? relation.EntityFrom : relation.EntityTo;

        if (at == lines.size()) return where("a traversal block cut short");
        Cursor from(lines[at]);
        if (!from.take("\tFOR x IN n") || from.integer() != start || !from.take(" ") || !from.atEnd())
            return where("a traversal that does not start at its entity's node variable");
        if (!nodeWritten[static_cast<std::size_t>(start)]) return where("a traversal reads a node variable not yet bound");
        ++at;
        if (at == lines.size()) return where("a traversal block cut short");
        Cursor step(lines[at]);
        if (!step.take("\tFOR v, e, p IN ") || step.integer() != relation.Depth.Min || !step.take("..") ||
            step.integer() != relation.Depth.Max)
            return where("a traversal line without the relation's depth range");
        if (!step.take(outbound ? " OUTBOUND x " : " INBOUND x ")) return where("a traversal in the wrong direction");
        const auto edges = step.name();
        if (!edges || !step.take(" ") || !step.atEnd()) return where("an edge collection written bare though not plain");
        if (*edges != relation.Type) return where("the edge collection is not the relation's type");
        ++at;
        if (at == lines.size() || lines[at] != "\tOPTIONS { uniqueEdges: \"path\" }")
            return where("a traversal block without its OPTIONS line");
        ++at;
        if (outbound && relation.EntityTo >= 0) {
            if (auto bad = comparisons(query.Entities[static_cast<std::size_t>(relation.EntityTo)].Constraints, 'v'))
                return bad;
        }
        if (auto bad = comparisons(relation.Constraints, 'p')) return bad;
        if (query.Limit != -1) {
            Cursor limit(at < lines.size() ? lines[at] : std::string_view{});
            if (!limit.take("\tLIMIT ") || limit.integer() != query.Limit || !limit.take(" ") || !limit.atEnd())
                return where("a traversal block without the record's LIMIT line");
            ++at;
        }
        if (at == lines.size() || lines[at] != "RETURN DISTINCT p )") return where("a traversal block without its closing");
        ++at;
    }

    // Every relation with an end got its traversal; every entity whose block
    // the assembly owes got it.
    std::unordered_set<std::int64_t> ends;
    std::vector<bool> owed(entityCount, false);
    for (std::size_t i = 0; i < relationCount; ++i) {
        const query2aql::entity::QueryRelationStruct& relation = query.Relations[i];
        ends.insert(relation.EntityFrom);
        ends.insert(relation.EntityTo);
        const bool hasEnd = relation.EntityFrom >= 0 || relation.EntityTo >= 0;
        if (hasEnd != relationWritten[i]) return where("relation " + std::to_string(i) + ": traversal block missing or extra");
        if (hasEnd) owed[static_cast<std::size_t>(relation.EntityFrom >= 0 ? relation.EntityFrom : relation.EntityTo)] = true;
    }
    for (const std::int64_t returned : query.Return.Entities) {
        if (const auto i = index(returned, entityCount); i && !ends.contains(returned)) owed[*i] = true;
    }
    for (std::size_t i = 0; i < entityCount; ++i) {
        if (owed[i] != nodeWritten[i]) return where("entity " + std::to_string(i) + ": node block missing or extra");
    }

    // The closing part: the aggregate line, or the two unions and the result.
    if (!query.Modifiers.empty()) {
        if (at + 1 != lines.size()) return where("the aggregate line is not the last line");
        const query2aql::entity::QueryModifierStruct& modifier = query.Modifiers.front();
        Cursor c(lines[at]);
        if (!c.take("RETURN ")) return where("no aggregate line");
        const auto function = c.name();
        if (!function || !c.take(" (")) return where("an aggregate function name written bare though not plain");
        const bool counting = c.take("unique(");
        // The attribute a modifier names, when it names one.
        std::optional<std::string_view> attribute;
        if (modifier.AttributeIndex != -1) {
            const auto* list = modifier.SelectedType == "entity"
                                   ? (index(modifier.SelectedTypeID, entityCount)
                                          ? &query.Entities[static_cast<std::size_t>(modifier.SelectedTypeID)].Constraints
                                          : nullptr)
                                   : (index(modifier.SelectedTypeID, relationCount)
                                          ? &query.Relations[static_cast<std::size_t>(modifier.SelectedTypeID)].Constraints
                                          : nullptr);
            const auto k = list ? index(modifier.AttributeIndex, list->size()) : std::nullopt;
            if (!k) return where("an aggregate over an attribute that does not exist");
            attribute = (*list)[*k].Attribute;
        }
        bool wholeElement = false;
        if (c.take("r0[*]")) {
            if (relationCount == 0 || !relationWritten[0]) return where("the aggregate reads r0, which is not bound");
            // A selected entity is read where it lies on every path of r0:
            // at position 0 when r0's traversal starts there, at -1 (the
            // end, whatever the path's length) when it is the end of an
            // outbound r0; a relation is read as its edges.
            const query2aql::entity::QueryRelationStruct& first = query.Relations.front();
            if (modifier.SelectedType == "entity") {
                const std::int64_t start = first.EntityFrom >= 0 ? first.EntityFrom : first.EntityTo;
                const bool atEnd = first.EntityFrom >= 0 && first.EntityTo >= 0 && modifier.SelectedTypeID == first.EntityTo;
                if (modifier.SelectedTypeID != start && !atEnd)
                    return where("a path aggregate over an entity that is neither end of r0");
                const auto position = c.take(".vertices[") ? c.integer() : std::nullopt;
                if (!position || !c.take("]")) return where("a bad vertex position");
                if (*position != (modifier.SelectedTypeID == start ? 0 : -1))
                    return where("the vertex position is not where the selected entity lies on the paths");
            } else if (!c.take(".edges[**]")) {
                return where("a bad path selection");
            }
            if (attribute) {
                const auto written = c.take(".") ? c.attribute() : std::nullopt;
                if (!written || !sameAttribute(*written, *attribute)) return where("the aggregated attribute is not the record's");
            }
        } else if (c.take("n")) {
            const auto selected = c.integer();
            if (selected != modifier.SelectedTypeID) return where("the aggregate reads another entity");
            const auto i = index(*selected, entityCount);
            if (!i || !nodeWritten[*i]) return where("the aggregate reads a node variable that is not bound");
            if (attribute) {
                const auto written = c.take("[*].") ? c.attribute() : std::nullopt;
                if (!written || !sameAttribute(*written, *attribute)) return where("the aggregated attribute is not the record's");
            } else {
                wholeElement = true;
            }
        } else {
            return where("an aggregate over no variable");
        }
        if (counting && !c.take(")")) return where("an unclosed unique(");
        if (!c.take(")") || !c.atEnd()) return where("trailing text after the aggregate");
        if (counting || wholeElement) {
            if (*function != "LENGTH") return where("a count that is not written with LENGTH");
            if (counting && modifier.Type != "COUNT") return where("a unique count for another aggregate");
        } else if (*function != modifier.Type || modifier.Type == "COUNT") {
            return where("the aggregate function is not the modifier's type");
        }
        return std::nullopt;
    }

    if (at + 4 != lines.size() || !lines[at].empty()) return where("the closing part is not four lines");
    ++at;
    auto unionOf = [&](std::string_view head, std::string_view member, bool nodesToo) -> std::optional<std::string> {
        Cursor c(lines[at]);
        if (!c.take(head)) return where("a bad union line");
        while (c.take("flatten(r")) {
            const auto i = c.integer();
            if (!i || !index(*i, relationCount) || !relationWritten[static_cast<std::size_t>(*i)] || !c.take(member))
                return where("a union member that is not a written traversal");
        }
        while (nodesToo && c.take("n")) {
            const auto i = c.integer();
            if (!i || !index(*i, entityCount) || !nodeWritten[static_cast<std::size_t>(*i)] || !c.take(","))
                return where("a union member that is not a written node block");
        }
        if (!c.take("[],[]))") || !c.atEnd()) return where("a union line without its closing");
        ++at;
        return std::nullopt;
    };
    if (auto bad = unionOf("LET nodes = first(RETURN UNION_DISTINCT(", "[**].vertices), ", true)) return bad;
    if (auto bad = unionOf("LET edges = first(RETURN UNION_DISTINCT(", "[**].edges), ", false)) return bad;
    if (lines[at] != "RETURN {\"vertices\":nodes, \"edges\":edges }") return where("a bad result line");
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Records

// Field by field, by the record's tables (entity/detail/recordFields.h).
inline bool sameValue(std::string_view a, std::string_view b) { return a == b; }
inline bool sameValue(std::int64_t a, std::int64_t b) { return a == b; }
template <query2aql::entity::detail::Record T>
bool sameValue(const T& a, const T& b);
template <class T>
bool sameValue(const std::vector<T>& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const T& x, const T& y) { return sameValue(x, y); });
}
template <query2aql::entity::detail::Record T>
bool sameValue(const T& a, const T& b) {
    bool same = true;
    query2aql::entity::detail::ForEachField<T>(
        [&](const auto& field, auto) { same = same && sameValue(a.*field.member, b.*field.member); });
    return same;
}

inline bool SameRecord(const query2aql::entity::IncomingQueryJSON& a, const query2aql::entity::IncomingQueryJSON& b) {
    return sameValue(a, b);
}

// Every text of the record is valid UTF-8.
inline bool allTextValid(std::string_view text) { return isValidUtf8(text); }
inline bool allTextValid(std::int64_t) { return true; }
template <query2aql::entity::detail::Record T>
bool allTextValid(const T& record);
template <class T>
bool allTextValid(const std::vector<T>& list) {
    return std::all_of(list.begin(), list.end(), [](const T& item) { return allTextValid(item); });
}
template <query2aql::entity::detail::Record T>
bool allTextValid(const T& record) {
    bool valid = true;
    query2aql::entity::detail::ForEachField<T>(
        [&](const auto& field, auto) { valid = valid && allTextValid(record.*field.member); });
    return valid;
}

inline bool AllTextValid(const query2aql::entity::IncomingQueryJSON& q) { return allTextValid(q); }

// The indices that every accepted record must hold: returned entities and
// relations in range, relation ends no higher than the last entity.
inline bool ReferencesHold(const query2aql::entity::IncomingQueryJSON& q) {
    const auto entities = static_cast<std::int64_t>(q.Entities.size());
    const auto relations = static_cast<std::int64_t>(q.Relations.size());
    return std::all_of(q.Return.Entities.begin(), q.Return.Entities.end(),
                       [&](std::int64_t i) { return i >= 0 && i < entities; }) &&
           std::all_of(q.Return.Relations.begin(), q.Return.Relations.end(),
                       [&](std::int64_t i) { return i >= 0 && i < relations; }) &&
           std::all_of(q.Relations.begin(), q.Relations.end(),
                       [&](const auto& r) { return r.EntityFrom < entities && r.EntityTo < entities; });
}

// The messages a conversion may refuse a record with.
inline bool IsKnownRefusal(std::string_view message) {
    static constexpr std::array<std::string_view, 8> messages{
        "non-existing entity referenced in return",   "non-exisiting entity referenced in relation",
        "non-existing relation referenced in return", "non-existing attribute referenced in modifier",
        "non-existing relation referenced in modifier", "non-existing entity referenced in modifier",
        "entity referenced in modifier is on neither end of relation 0's paths",
        "collection name clashes with a query variable"};
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

}  // namespace fuzzkit
