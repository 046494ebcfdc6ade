// The scan for a key path's place: the path read one step at a time, the
// document walked along it, every value off the path skipped with a count
// of the brackets open rather than a call per level.
#include "query2aql/json/keyPosition.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "query2aql/json/detail/keyMatch.h"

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
    std::string_view text;
    std::size_t kept = std::string_view::npos;  // the bytes kept of a key cut short, if it may be one

    [[nodiscard]] bool CutShort() const { return kept != std::string_view::npos; }

    [[nodiscard]] bool Matches(std::string_view key) const {
        if (detail::EqualFoldASCII(key, text)) return true;
        return CutShort() && key.size() > maxKeyInPath && detail::EqualFoldASCII(key.substr(0, kept), text.substr(0, kept));
    }
};

// A key path, one step at a time: "relations[2].entityTo" is the key
// relations, the element 2, the key entityTo. A step's key is a view of the
// path, or for a key written with escapes of `decoded`, which the next step
// overwrites.
class PathSteps {
public:
    struct Step {
        bool element = false;
        bool decoded = false;   // the key stands in `decoded`, not in the path
        KeyName key;            // a key's step
        std::size_t index = 0;  // an element's step
    };

    PathSteps(std::string_view path, std::string& decoded) : rest_(path), decoded_(decoded) {}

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
        return Step{.key = {.text = name}};
    }

private:
    // ["..."]: a key written with JSON escapes.
    std::optional<Step> quotedKey() {
        std::size_t close = 2;
        while (close < rest_.size() && rest_[close] != '"') close += rest_[close] == '\\' ? std::size_t{2} : std::size_t{1};
        if (close >= rest_.size() || rest_.substr(close, 2) != "\"]") return std::nullopt;
        if (!decodeEscapes(rest_.substr(2, close - 2), decoded_)) return std::nullopt;
        rest_.remove_prefix(close + 2);
        Step step{.decoded = true, .key = {.text = decoded_}};
        // A key cut short keeps 61 to 64 of its bytes: the cut backs up to a
        // character's first byte.
        const std::size_t kept = decoded_.size() - std::min(decoded_.size(), cutMark.size());
        if (decoded_.ends_with(cutMark) && kept + longestUTF8Sequence > maxKeyInPath && kept <= maxKeyInPath)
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
    std::string& decoded_;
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
    // Starts over on another text.
    void restart(std::string_view text) {
        text_ = text;
        at_ = 0;
    }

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
        PathSteps steps(path, pathKey_);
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

    std::string pathKey_;  // a step's key that the path writes with escapes
};

// Many paths in one pass. The paths are merged into a tree of steps, whose
// root is the document and each node the key or element one step names;
// the pass walks the document once, along every branch of the tree at once.
// On every object or array that some node's steps lead into, it reads each
// member or element as the walk along one path does; everything else it
// skips as that walk skips it. Where a container stops being JSON, or ends,
// the steps still waiting in it find nothing, and the pass skips the rest
// of it as the walk of a path that only passes it by would: so each path's
// answer is the one its own walk would give.
//
// The tree lives in flat arrays that are kept from one pass to the next,
// so that a thread placing the warnings of document after document
// allocates nothing once they have grown.
class ManyWalk : Scanner {
public:
    ManyWalk() : Scanner({}) {}

    // Starts over on document, with no paths yet.
    void Reset(std::string_view document) {
        restart(document);
        nodes_.assign(1, Node{});
        keyed_.clear();
        cut_.clear();
        indexed_.clear();
        levels_.clear();
        levelParents_.clear();
        parents_.clear();
        keysKept_ = 0;
        undecided_ = 0;
    }

    // The node the path's last step names; none for the empty path or a
    // malformed one. The path must outlive the pass.
    std::optional<std::size_t> Add(std::string_view path) {
        // The whole path is read first, so that a malformed one adds no steps
        // for the walk to look for.
        for (PathSteps steps(path, pathKey_); !steps.Done();)
            if (!steps.Next()) return std::nullopt;
        PathSteps steps(path, pathKey_);
        if (steps.Done()) return std::nullopt;
        std::size_t node = 0;
        while (!steps.Done()) node = child(node, *steps.Next());
        return node;
    }

    // Walks the document; Offset then tells where each node was found.
    void Run() {
        index();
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
    static constexpr std::size_t noNode = std::numeric_limits<std::size_t>::max();

    // A node's children of one kind: [begin, end) of keyed_, cut_ or indexed_.
    struct Range {
        std::size_t begin = 0, end = 0;
        [[nodiscard]] std::size_t size() const { return end - begin; }
    };

    struct Node {
        PathSteps::Step step;  // the step from the parent that names this node
        std::size_t firstChild = noNode, nextSibling = noNode;
        std::optional<std::size_t> offset;
        // The steps after this one, once the walk begins: keys sorted by
        // their ASCII-folded text, keys that a path may have cut short, and
        // elements sorted by their index.
        Range keys, cutKeys, elements;

        [[nodiscard]] bool Leads() const { return firstChild != noNode; }
    };

    // An object or array that the steps of some nodes lead into.
    struct Level {
        std::size_t parentsBegin = 0;  // its nodes, whose next steps are in it, from here to the end of levelParents_
        bool object = false;
        std::size_t undecided = 0;  // the steps in it that have found nothing yet
        std::size_t element = 0;    // the next element's index
        bool afterItem = false;     // a member or element was read: a comma or the end comes next
    };

    static bool sameStep(const PathSteps::Step& a, const PathSteps::Step& b) {
        if (a.element || b.element) return a.element == b.element && a.index == b.index;
        return a.key.kept == b.key.kept && detail::EqualFoldASCII(a.key.text, b.key.text);
    }

    std::size_t child(std::size_t parent, PathSteps::Step step) {
        for (std::size_t c = nodes_[parent].firstChild; c != noNode; c = nodes_[c].nextSibling)
            if (sameStep(nodes_[c].step, step)) return c;
        if (step.decoded) step.key.text = keepKey(step.key.text);
        Node& added = nodes_.emplace_back();
        added.step = step;
        added.nextSibling = nodes_[parent].firstChild;
        nodes_[parent].firstChild = nodes_.size() - 1;
        return nodes_.size() - 1;
    }

    // A copy of a key the path writes with escapes, that lasts the pass.
    std::string_view keepKey(std::string_view key) {
        if (keysKept_ == keptKeys_.size()) keptKeys_.emplace_back();
        std::string& kept = keptKeys_[keysKept_++];
        kept.assign(key);
        return kept;
    }

    // Sorts every node's children into its ranges for the walk to look up.
    void index() {
        for (Node& node : nodes_) {
            const std::size_t keys = keyed_.size(), cutKeys = cut_.size(), elements = indexed_.size();
            for (std::size_t c = node.firstChild; c != noNode; c = nodes_[c].nextSibling) {
                const PathSteps::Step& step = nodes_[c].step;
                (step.element ? indexed_ : step.key.CutShort() ? cut_ : keyed_).push_back(c);
            }
            node.keys = {keys, keyed_.size()};
            node.cutKeys = {cutKeys, cut_.size()};
            node.elements = {elements, indexed_.size()};
            std::sort(keyed_.begin() + static_cast<std::ptrdiff_t>(keys), keyed_.end(), [&](std::size_t a, std::size_t b) {
                return detail::CompareFoldASCII(nodes_[a].step.key.text, nodes_[b].step.key.text) < 0;
            });
            std::sort(indexed_.begin() + static_cast<std::ptrdiff_t>(elements), indexed_.end(),
                      [&](std::size_t a, std::size_t b) { return nodes_[a].step.index < nodes_[b].step.index; });
        }
    }

    [[nodiscard]] std::span<const std::size_t> children(const std::vector<std::size_t>& all, Range range) const {
        return std::span(all).subspan(range.begin, range.size());
    }

    // Marks node found at offset, and keeps it in parents_ when steps go on
    // from it.
    void decide(std::size_t node, std::size_t offset) {
        Node& n = nodes_[node];
        if (n.offset) return;  // an earlier member took it: the first match wins
        n.offset = offset;
        --undecided_;
        --levels_.back().undecided;
        if (n.Leads()) parents_.push_back(node);
    }

    // Reads the member or element at at_, and goes into its value when
    // steps go on from it, else skips it; false where the text is no JSON.
    bool item() {
        Level& level = levels_.back();
        const std::span<const std::size_t> parents = std::span(levelParents_).subspan(level.parentsBegin);
        parents_.clear();
        if (level.object) {
            std::string_view raw;
            const std::optional<std::size_t> quote = memberKey(raw);
            if (!quote) return false;
            if (const std::optional<std::string_view> text = keyText(raw)) {
                for (const std::size_t parent : parents) {
                    const Node& p = nodes_[parent];
                    const std::span<const std::size_t> keys = children(keyed_, p.keys);
                    const auto found = std::lower_bound(keys.begin(), keys.end(), *text, [&](std::size_t node, std::string_view key) {
                        return detail::CompareFoldASCII(nodes_[node].step.key.text, key) < 0;
                    });
                    if (found != keys.end() && detail::EqualFoldASCII(nodes_[*found].step.key.text, *text))
                        decide(*found, *quote);
                    for (const std::size_t node : children(cut_, p.cutKeys))
                        if (nodes_[node].step.key.Matches(*text)) decide(node, *quote);
                }
            }
        } else {
            if (!atValue()) return false;
            const std::size_t index = level.element++;
            for (const std::size_t parent : parents) {
                const std::span<const std::size_t> elements = children(indexed_, nodes_[parent].elements);
                const auto found = std::ranges::lower_bound(elements, index, {},
                                                            [&](std::size_t node) { return nodes_[node].step.index; });
                if (found != elements.end() && nodes_[*found].step.index == index) decide(*found, at_);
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
        levels_.push_back({.parentsBegin = levelParents_.size(), .object = object, .undecided = waiting});
        levelParents_.insert(levelParents_.end(), parents_.begin(), parents_.end());
        ++at_;
        skipBlanks();
        return true;
    }

    // Leaves the innermost container, skipping what is left of it; false
    // when the document ends first.
    bool leave() {
        levelParents_.resize(levels_.back().parentsBegin);
        levels_.pop_back();
        return skipToClose(1);
    }

    std::vector<Node> nodes_;
    std::vector<std::size_t> keyed_, cut_, indexed_;  // the nodes' children, each node's in one range
    std::vector<Level> levels_;
    std::vector<std::size_t> levelParents_;  // the nodes of every level, the innermost last
    std::vector<std::size_t> parents_;       // the nodes found at the item just read that steps go on from
    std::string pathKey_;                    // a step's key that a path writes with escapes
    std::deque<std::string> keptKeys_;       // copies of such keys, of which the first keysKept_ are this pass's
    std::size_t keysKept_ = 0;
    std::size_t undecided_ = 0;
};

// Places offsets given in ascending order: the lines are counted in one pass
// over the text before the last of them, a search for each line feed. A
// document on one line, as JSON Lines are, takes one search.
void placeInOrder(std::string_view document, std::span<const std::size_t> offsets,
                  std::span<errors::TextPosition> positions) {
    if (offsets.empty()) return;
    const bool oneLine = std::memchr(document.data(), '\n', offsets.back()) == nullptr;
    std::size_t line = 1, lineStart = 0, counted = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const char* const end = document.data() + offsets[i];
        for (const char* at = document.data() + counted; !oneLine && at < end;) {
            const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
            if (feed == nullptr) break;
            at = static_cast<const char*>(feed) + 1;
            ++line;
            lineStart = static_cast<std::size_t>(at - document.data());
        }
        counted = offsets[i];
        positions[i] = {.Offset = offsets[i], .Line = line, .Column = offsets[i] - lineStart + 1};
    }
}

// What a thread keeps from one many-path pass to the next.
struct ManyPlaces {
    ManyWalk walk;
    std::vector<std::optional<std::size_t>> nodes;  // each path's node
    std::vector<std::pair<std::size_t, std::size_t>> found;  // an offset found, and the path it answers
    std::vector<std::size_t> offsets;
    std::vector<errors::TextPosition> positions;
};

}  // namespace

std::optional<errors::TextPosition> KeyPosition(std::string_view document, std::string_view path) {
    const std::optional<std::size_t> offset = Walk(document).Find(path);
    if (!offset) return std::nullopt;
    errors::TextPosition position;
    placeInOrder(document, std::span(&*offset, 1), std::span(&position, 1));
    return position;
}

std::vector<std::optional<errors::TextPosition>> KeyPositions(std::string_view document,
                                                              std::span<const std::string_view> paths) {
    thread_local ManyPlaces kept;
    ManyPlaces& p = kept;
    p.walk.Reset(document);
    p.nodes.clear();
    for (const std::string_view path : paths) p.nodes.push_back(p.walk.Add(path));
    p.walk.Run();

    // The offsets found, in document order, each with the path it answers.
    p.found.clear();
    for (std::size_t i = 0; i < p.nodes.size(); ++i) {
        if (!p.nodes[i]) continue;
        if (const std::optional<std::size_t> offset = p.walk.Offset(*p.nodes[i])) p.found.emplace_back(*offset, i);
    }
    std::ranges::sort(p.found);
    p.offsets.clear();
    for (const auto& [offset, path] : p.found) p.offsets.push_back(offset);
    p.positions.resize(p.offsets.size());
    placeInOrder(document, p.offsets, p.positions);

    std::vector<std::optional<errors::TextPosition>> placed(paths.size());
    for (std::size_t i = 0; i < p.found.size(); ++i) placed[p.found[i].second] = p.positions[i];
    return placed;
}

}  // namespace query2aql::json
