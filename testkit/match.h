// Name patterns of the runner's options: RE2 regular expressions, matched
// anywhere in a name. A pattern is split on "/" (outside brackets and
// parentheses) into one element per level of case names, and on top-level
// "|" into alternatives; cases here have one level, so a name is selected
// when element 0 of any alternative matches it.
//
//   auto matcher = testkit::detail::Matcher::New("Empty|One", "-test.run");
//   matcher->Matches("TestEmptyQuery");  // true
//
// Every element is compiled once, up front; a bad one gives the message
// "invalid regexp for element 0 of -test.run (\"(\"): error parsing regexp:
// missing closing ): `(`". An empty pattern matches every name.
//
// Internal header of the runner. A Matcher is immutable once made and safe
// to share between threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace testkit::detail {

class Matcher {
public:
    [[nodiscard]] static std::expected<Matcher, std::string> New(std::string_view patterns,
                                                                 std::string_view optionName);

    [[nodiscard]] bool Matches(std::string_view name) const;

private:
    // One list of compiled elements per alternative; none for the empty pattern.
    std::vector<std::vector<std::shared_ptr<const re2::RE2>>> alternatives_;
};

// Compiles one whole pattern, without splitting; the error is the reason
// alone ("error parsing regexp: missing closing ): `(`").
[[nodiscard]] std::expected<std::shared_ptr<const re2::RE2>, std::string> CompilePattern(std::string_view pattern);

// True when the compiled pattern matches anywhere in text.
[[nodiscard]] bool PartialMatch(const re2::RE2& pattern, std::string_view text);

// Spaces become underscores and other unprintable characters their escapes,
// as names and patterns are written.
[[nodiscard]] std::string Rewrite(std::string_view text);

}  // namespace testkit::detail
