// The built-in cases' documents with the text or the error each case
// expects, for tests that convert them another way: records built by hand,
// the one-call entry, the command. One table, whose documents and texts are
// the cases' own; and the byte-exact text of the one document that tests
// compare whole.
//
//   for (const support::Reference& reference : support::References()) {
//       const std::string text = ConvertSomehow(reference.Document);
//       const auto [converted, stored] = support::AsTheCaseCompares(reference, text);
//       EXPECT_EQ(converted, stored) << reference.Name;
//   }
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace support {

// How a case compares the converted text with the text it stores.
enum class Comparison {
    None,               // it compares no text: it expects an error, or only none
    Exact,              // byte for byte
    ConvertedCleaned,   // line feeds and tabs removed from the converted text
    BothCleaned,        // line feeds and tabs removed from both
    WithoutWhitespace,  // blanks, tabs and line feeds removed from both
};

struct Reference {
    std::string_view Name;      // the case, as aql.test names it
    std::string_view Document;  // the query document it converts
    std::string_view Text;      // the text it stores; empty when it compares none
    Comparison Compared;
    std::string_view Error;     // the converter's error it expects; empty when it expects none
};

// Every built-in case, in the cases' source order.
[[nodiscard]] std::span<const Reference> References();

// The case of that name; throws std::out_of_range when there is none.
[[nodiscard]] const Reference& ReferenceNamed(std::string_view name);

// A converted text and the case's stored text, each as the case compares
// it; for a case that compares a text.
struct Sides {
    std::string Converted;
    std::string Stored;
};
[[nodiscard]] Sides AsTheCaseCompares(const Reference& reference, std::string_view converted);

// The text TestEntityOneAttributeQuery's document converts to (one airports
// entity with state "HI", returned), byte for byte; the case stores it
// without line feeds and tabs.
extern const std::string_view entityOneAttributeQueryExactText;

}  // namespace support
