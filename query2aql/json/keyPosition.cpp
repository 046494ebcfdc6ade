// The scan for a key path's place: the path read one step at a time, the
// document walked along it, every value off the path skipped with a count
// of the brackets open rather than a call per level.
#include "query2aql/json/keyPosition.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "query2aql/json/detail/keyMatch.h"
#include "query2aql/json/detail/syntaxScan.h"

namespace query2aql::json {
namespace {

// A path cuts a key longer than this many bytes short, after at most this
// many of its bytes (fewer where a character would be split), and marks the
// cut with "...".
constexpr std::size_t maxKeyInPath = 64;
constexpr std::size_t longestUTF8Sequence = 4;
constexpr std::string_view cutMark = "...";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool startsValue(char c) {
    return c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' || isDigit(c);
}
// What ends a number or a literal.
bool endsScalar(char c) {
    return isBlank(c) || c == ',' || c == ':' || c == '}' || c == ']' || c == '{' || c == '[' || c == '"';
}

// The value of four hex digits at text[at], or none.
std::optional<std::uint32_t> hexQuad(std::string_view text, std::size_t at) {
    if (text.size() < at + 4) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
    if (error != std::errc{} || end != text.data() + at + 4) return std::nullopt;
    return value;
}

void appendUTF8(std::uint32_t code, std::string& out) {
    const auto byte = [&](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// The text of a JSON string, given as it stands between its quotes, with its
// escapes decoded into out; false for an escape that JSON does not have or a
// surrogate that pairs with nothing.
bool decodeEscapes(std::string_view raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out.push_back(raw[i]);
            continue;
        }
        if (++i == raw.size()) return false;
        switch (raw[i]) {
            case '"':
            case '\\':
            case '/': out.push_back(raw[i]); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::optional<std::uint32_t> code = hexQuad(raw, i + 1);
                if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return false;
                i += 4;
                if (*code >= 0xD800 && *code <= 0xDBFF) {
                    const std::optional<std::uint32_t> low =
                        raw.substr(i + 1, 2) == "\\u" ? hexQuad(raw, i + 3) : std::nullopt;
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                    code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                    i += 6;
                }
                appendUTF8(*code, out);
                break;
            }
            default: return false;
        }
    }
    return true;
}

// A key as a step of a path names it. A key that ends in "..." may be one
// that the path cut short: then a longer key that begins with the bytes
// kept matches it too.
struct KeyName {
    std::string text;
    std::size_t kept = std::string::npos;  // the bytes kept of a key cut short, if it may be one

    [[nodiscard]] bool Matches(std::string_view key) const {
        if (detail::EqualFoldASCII(key, text)) return true;
        return kept != std::string::npos && key.size() > maxKeyInPath &&
               detail::EqualFoldASCII(key.substr(0, kept), std::string_view(text).substr(0, kept));
    }
};

// A key path, one step at a time: "relations[2].entityTo" is the key
// relations, the element 2, the key entityTo.
class PathSteps {
public:
    struct Step {
        bool element = false;
        KeyName key;            // a key's step
        std::size_t index = 0;  // an element's step
    };

    explicit PathSteps(std::string_view path) : rest_(path) {}

    [[nodiscard]] bool Done() const { return rest_.empty(); }

    // The next step, or none when the path is malformed there.
    std::optional<Step> Next() {
        const bool first = std::exchange(first_, false);
        if (rest_.starts_with("[\"")) return quotedKey();
        if (rest_.starts_with('[')) return element();
        if (!first) {
            if (!rest_.starts_with('.')) return std::nullopt;
            rest_.remove_prefix(1);
        }
        const std::size_t end = rest_.find_first_of(".[");
        const std::string_view name = rest_.substr(0, end);
        if (name.empty()) return std::nullopt;
        rest_.remove_prefix(name.size());
        Step step;
        step.key.text = name;
        return step;
    }

private:
    // ["..."]: a key written with JSON escapes.
    std::optional<Step> quotedKey() {
        std::size_t close = 2;
        while (close < rest_.size() && rest_[close] != '"') close += rest_[close] == '\\' ? std::size_t{2} : std::size_t{1};
        if (close >= rest_.size() || rest_.substr(close, 2) != "\"]") return std::nullopt;
        Step step;
        if (!decodeEscapes(rest_.substr(2, close - 2), step.key.text)) return std::nullopt;
        rest_.remove_prefix(close + 2);
        // A key cut short keeps 61 to 64 of its bytes: the cut backs up to a
        // character's first byte.
        const std::size_t kept = step.key.text.size() - std::min(step.key.text.size(), cutMark.size());
        if (step.key.text.ends_with(cutMark) && kept + longestUTF8Sequence > maxKeyInPath && kept <= maxKeyInPath)
            step.key.kept = kept;
        return step;
    }

    // [N]: an array's element.
    std::optional<Step> element() {
        const std::size_t close = rest_.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        Step step;
        step.element = true;
        const auto [end, error] = std::from_chars(rest_.data() + 1, rest_.data() + close, step.index);
        if (error != std::errc{} || end != rest_.data() + close) return std::nullopt;
        rest_.remove_prefix(close + 1);
        return step;
    }

    std::string_view rest_;
    bool first_ = true;
};

// The document's text as both walks read it: blanks, strings, and values
// skipped whole, by a count of the brackets open rather than a call per
// level. A skip checks nothing but strings and the count: "[1 2}" is one
// value to it.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

protected:
    [[nodiscard]] bool at(char c) const { return at_ < text_.size() && text_[at_] == c; }
    [[nodiscard]] bool atValue() const { return at_ < text_.size() && startsValue(text_[at_]); }

    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
    }

    // Moves past the string that opens at at_; its text between the quotes
    // goes to inside. False when it is never closed. The closing quote is the
    // first one after an even run of backslashes, each backslash taking the
    // byte after it.
    bool string(std::string_view& inside) {
        const std::size_t open = at_;
        std::size_t quote = open;
        do {
            quote = text_.find('"', quote + 1);
            if (quote == std::string_view::npos) {
                at_ = text_.size();
                return false;
            }
        } while (escaped(quote));
        inside = text_.substr(open + 1, quote - open - 1);
        at_ = quote + 1;
        return true;
    }

    // Whether the byte at i follows an odd run of backslashes.
    [[nodiscard]] bool escaped(std::size_t i) const {
        std::size_t run = 0;
        while (text_[i - run - 1] == '\\') ++run;
        return run % 2 == 1;
    }

    // Moves past the value that begins at at_; false where the text is no JSON.
    bool skipValue() {
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') {
            std::string_view inside;
            return string(inside);
        }
        if (c == '{' || c == '[') return skipToClose(0);
        const std::size_t start = at_;
        while (at_ < text_.size() && !endsScalar(text_[at_])) ++at_;
        return at_ > start;
    }

    // Moves past the bracket that closes the open ones, whatever stands
    // before it; false when the document ends first.
    bool skipToClose(std::size_t open) {
        std::string_view inside;
        while (true) {
            while (at_ < text_.size() && !bracketOrQuote[static_cast<unsigned char>(text_[at_])]) ++at_;
            if (at_ == text_.size()) return false;
            const char c = text_[at_];
            if (c == '"') {
                if (!string(inside)) return false;
                continue;
            }
            ++at_;
            if (c == '{' || c == '[') {
                ++open;
            } else if (--open == 0) {
                return true;
            }
        }
    }

    // The bytes that a skip over a container stops at.
    static constexpr std::array<bool, 256> bracketOrQuote = [] {
        std::array<bool, 256> stops{};
        for (const char c : std::string_view("\"{}[]")) stops[static_cast<unsigned char>(c)] = true;
        return stops;
    }();

    // Moves past the separator after a member or an element; false at the
    // container's end or where the text is no JSON.
    bool nextItem() {
        skipBlanks();
        if (!at(',')) return false;
        ++at_;
        skipBlanks();
        return true;
    }

    // Moves past a member's key and colon: the offset of the key's opening
    // quote, and its text between the quotes in raw; none where the text is
    // no member.
    std::optional<std::size_t> memberKey(std::string_view& raw) {
        if (!at('"')) return std::nullopt;
        const std::size_t quote = at_;
        if (!string(raw)) return std::nullopt;
        skipBlanks();
        if (!at(':')) return std::nullopt;
        ++at_;
        skipBlanks();
        return quote;
    }

    // A key as it stands between its quotes, its escapes decoded (into
    // decoded_ where it has any); none for an escape that is no JSON.
    std::optional<std::string_view> keyText(std::string_view raw) {
        if (raw.find('\\') == std::string_view::npos) return raw;
        if (!decodeEscapes(raw, decoded_)) return std::nullopt;
        return decoded_;
    }

    std::string_view text_;
    std::size_t at_ = 0;

private:
    std::string decoded_;
};

// The walk along one path. Each step leaves `at_` on the first byte of the
// value it found; a step that finds nothing, or meets text that is no JSON
// before it finds its key or element, ends the walk.
class Walk : Scanner {
public:
    using Scanner::Scanner;

    std::optional<std::size_t> Find(std::string_view path) {
        PathSteps steps(path);
        if (steps.Done()) return std::nullopt;
        skipBlanks();
        while (true) {
            std::optional<PathSteps::Step> step = steps.Next();
            if (!step) return std::nullopt;
            std::optional<std::size_t> found = step->element ? element(step->index) : member(step->key);
            if (!found || steps.Done()) return found;
        }
    }

private:
    // The first member of the object at at_ whose key is key: the offset of
    // the key's opening quote, with at_ on the member's value.
    std::optional<std::size_t> member(const KeyName& key) {
        if (!at('{')) return std::nullopt;
        ++at_;
        skipBlanks();
        do {
            std::string_view raw;
            const std::optional<std::size_t> quote = memberKey(raw);
            if (!quote) return std::nullopt;
            const std::optional<std::string_view> text = keyText(raw);
            if (text && key.Matches(*text)) return quote;
            if (!skipValue()) return std::nullopt;
        } while (nextItem());
        return std::nullopt;
    }

    // The element `index` of the array at at_: its offset, with at_ on it.
    std::optional<std::size_t> element(std::size_t index) {
        if (!at('[')) return std::nullopt;
        ++at_;
        skipBlanks();
        std::size_t i = 0;
        do {
            if (!atValue()) return std::nullopt;
            if (i++ == index) return at_;
            if (!skipValue()) return std::nullopt;
        } while (nextItem());
        return std::nullopt;
    }
};

// Hashes keys by their bytes, looked up as views without a copy.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

// Makes text's ASCII capitals small, into out.
void foldInto(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& c : out) c = static_cast<char>(detail::FoldASCII(static_cast<unsigned char>(c)));
}

// Many paths in one pass. The paths are merged into a tree of steps, whose
// root is the document and each node the key or element one step names;
// the pass walks the document once, along every branch of the tree at once.
// On every object or array that some node's steps lead into, it reads each
// member or element as the walk along one path does; everything else it
// skips as that walk skips it. Where a container stops being JSON, or ends,
// the steps still waiting in it find nothing, and the pass skips the rest
// of it as the walk of a path that only passes it by would: so each path's
// answer is the one its own walk would give.
class ManyWalk : Scanner {
public:
    explicit ManyWalk(std::string_view text) : Scanner(text), nodes_(1) {}

    // The node the path's last step names; none for the empty path or a
    // malformed one.
    std::optional<std::size_t> Add(std::string_view path) {
        PathSteps steps(path);
        if (steps.Done()) return std::nullopt;
        // The whole path is read first, so that a malformed one adds no steps
        // for the walk to look for.
        steps_.clear();
        while (!steps.Done()) {
            std::optional<PathSteps::Step> step = steps.Next();
            if (!step) return std::nullopt;
            steps_.push_back(std::move(*step));
        }
        std::size_t node = 0;
        for (PathSteps::Step& step : steps_) node = child(node, std::move(step));
        return node;
    }

    // Walks the document; Offset then tells where each node was found.
    void Run() {
        for (Node& node : nodes_) std::ranges::sort(node.elements);
        undecided_ = nodes_.size() - 1;
        skipBlanks();
        parents_.assign(1, 0);
        enter();
        while (!levels_.empty() && undecided_ > 0) {
            Level& level = levels_.back();
            if (std::exchange(level.afterItem, false) && !nextItem()) {
                if (!leave()) return;
            } else if (level.undecided == 0) {
                if (!leave()) return;
            } else if (!item()) {
                if (!leave()) return;
            }
        }
    }

    [[nodiscard]] std::optional<std::size_t> Offset(std::size_t node) const { return nodes_[node].offset; }

private:
    using Element = std::pair<std::size_t, std::size_t>;  // an element's index, and its node

    struct Node {
        KeyName key;  // the step's key, for a child in cutKeys
        std::optional<std::size_t> offset;
        // The steps after this one: keys by their ASCII-folded text, keys
        // that a path may have cut short, and elements, sorted by their
        // index once the walk begins.
        std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> keys;
        std::vector<std::size_t> cutKeys;
        std::vector<Element> elements;
    };

    // An object or array that the steps of some nodes lead into.
    struct Level {
        std::vector<std::size_t> parents;  // the nodes whose next steps are in it
        bool object = false;
        std::size_t undecided = 0;  // the steps in it that have found nothing yet
        std::size_t element = 0;    // the next element's index
        bool afterItem = false;     // a member or element was read: a comma or the end comes next
    };

    std::size_t child(std::size_t parent, PathSteps::Step step) {
        const auto add = [&] {
            nodes_.emplace_back();
            return nodes_.size() - 1;
        };
        if (step.element) {
            for (const auto& [index, node] : nodes_[parent].elements)
                if (index == step.index) return node;
            const std::size_t node = add();
            nodes_[parent].elements.emplace_back(step.index, node);
            return node;
        }
        if (step.key.kept != std::string::npos) {
            for (const std::size_t node : nodes_[parent].cutKeys) {
                const KeyName& key = nodes_[node].key;
                if (key.kept == step.key.kept && detail::EqualFoldASCII(key.text, step.key.text)) return node;
            }
            const std::size_t node = add();
            nodes_[node].key = std::move(step.key);
            nodes_[parent].cutKeys.push_back(node);
            return node;
        }
        std::string folded;
        foldInto(step.key.text, folded);
        if (const auto found = nodes_[parent].keys.find(folded); found != nodes_[parent].keys.end())
            return found->second;
        const std::size_t node = add();
        nodes_[parent].keys.emplace(std::move(folded), node);
        return node;
    }

    // Marks node found at offset, and keeps it in parents_ when steps go on
    // from it.
    void decide(std::size_t node, std::size_t offset) {
        Node& n = nodes_[node];
        if (n.offset) return;  // an earlier member took it: the first match wins
        n.offset = offset;
        --undecided_;
        --levels_.back().undecided;
        if (!n.keys.empty() || !n.cutKeys.empty() || !n.elements.empty()) parents_.push_back(node);
    }

    // Reads the member or element at at_, and goes into its value when
    // steps go on from it, else skips it; false where the text is no JSON.
    bool item() {
        Level& level = levels_.back();
        parents_.clear();
        if (level.object) {
            std::string_view raw;
            const std::optional<std::size_t> quote = memberKey(raw);
            if (!quote) return false;
            const std::optional<std::string_view> text = keyText(raw);
            if (text) {
                foldInto(*text, folded_);
                for (const std::size_t parent : level.parents) {
                    const Node& p = nodes_[parent];
                    if (const auto found = p.keys.find(std::string_view(folded_)); found != p.keys.end())
                        decide(found->second, *quote);
                    for (const std::size_t node : p.cutKeys)
                        if (nodes_[node].key.Matches(*text)) decide(node, *quote);
                }
            }
        } else {
            if (!atValue()) return false;
            const std::size_t index = level.element++;
            for (const std::size_t parent : level.parents) {
                const std::vector<Element>& elements = nodes_[parent].elements;
                const auto found = std::ranges::lower_bound(elements, index, {}, &Element::first);
                if (found != elements.end() && found->first == index) decide(found->second, at_);
            }
        }
        levels_.back().afterItem = true;
        return enter() || skipValue();
    }

    // Goes into the object or array at at_ when the steps after parents_
    // lead into it; false when none does.
    bool enter() {
        if (parents_.empty()) return false;
        const bool object = at('{');
        if (!object && !at('[')) return false;
        std::size_t waiting = 0;
        for (const std::size_t parent : parents_) {
            const Node& p = nodes_[parent];
            waiting += object ? p.keys.size() + p.cutKeys.size() : p.elements.size();
        }
        if (waiting == 0) return false;
        levels_.push_back({.parents = parents_, .object = object, .undecided = waiting});
        ++at_;
        skipBlanks();
        return true;
    }

    // Leaves the innermost container, skipping what is left of it; false
    // when the document ends first.
    bool leave() {
        levels_.pop_back();
        return skipToClose(1);
    }

    std::vector<PathSteps::Step> steps_;  // the path being added
    std::vector<Node> nodes_;
    std::vector<Level> levels_;
    std::vector<std::size_t> parents_;  // the nodes found at the item just read that steps go on from
    std::string folded_;
    std::size_t undecided_ = 0;
};

// The positions of offsets given in ascending order, in one pass over the
// text before the last of them.
std::vector<errors::TextPosition> positionsAt(std::string_view document, std::span<const std::size_t> offsets) {
    std::vector<errors::TextPosition> positions;
    positions.reserve(offsets.size());
    std::size_t line = 1, lineStart = 0, counted = 0;
    for (const std::size_t offset : offsets) {
        const std::string_view between = document.substr(counted, offset - counted);
        line += static_cast<std::size_t>(std::ranges::count(between, '\n'));
        if (const std::size_t feed = between.rfind('\n'); feed != std::string_view::npos) lineStart = counted + feed + 1;
        counted = offset;
        positions.push_back({.Offset = offset, .Line = line, .Column = offset - lineStart + 1});
    }
    return positions;
}

}  // namespace

std::optional<errors::TextPosition> KeyPosition(std::string_view document, std::string_view path) {
    const std::optional<std::size_t> offset = Walk(document).Find(path);
    if (!offset) return std::nullopt;
    return detail::PositionAt(document, *offset);
}

std::vector<std::optional<errors::TextPosition>> KeyPositions(std::string_view document,
                                                              std::span<const std::string_view> paths) {
    ManyWalk walk(document);
    std::vector<std::optional<std::size_t>> nodes;
    nodes.reserve(paths.size());
    for (const std::string_view path : paths) nodes.push_back(walk.Add(path));
    walk.Run();

    // The offsets found, in document order, each with the paths it answers.
    std::vector<std::pair<std::size_t, std::size_t>> found;  // offset, path
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i]) continue;
        if (const std::optional<std::size_t> offset = walk.Offset(*nodes[i])) found.emplace_back(*offset, i);
    }
    std::ranges::sort(found);
    std::vector<std::size_t> offsets;
    offsets.reserve(found.size());
    for (const auto& [offset, path] : found) offsets.push_back(offset);
    const std::vector<errors::TextPosition> positions = positionsAt(document, offsets);

    std::vector<std::optional<errors::TextPosition>> placed(paths.size());
    for (std::size_t i = 0; i < found.size(); ++i) placed[found[i].second] = positions[i];
    return placed;
}

}  // namespace query2aql::json
