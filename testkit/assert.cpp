/*
 * Builds the text of a failed check's report and files it with the running case. The checks in the
 * header pass their failure text, made by NotEqualMessage or UnexpectedErrorMessage, to
 * detail::Fail, which adds the call places and the test name. FailureReport then arranges these as
 * labelled fields, and LabeledOutput aligns them. The text builders keep no state; only Fail
 * changes the case.
 */
#include "testkit/assert.h"

#include <algorithm>
#include <array>
#include <vector>

#include "testkit/difflib.h"
#include "testkit/trace.h"

namespace testkit {

namespace {

// Room for the type name around a value cut to this length.
constexpr std::size_t maxPrintedValue = 65536 - 100;

// The content with every line after the first led in by a tab, the longest
// label's length plus one in blanks and a tab. Lines end at line feeds; a
// final line feed adds no empty line.
void appendIndentedContent(std::string& out, std::string_view content, std::size_t longestLabel) {
    std::size_t start = 0;
    bool first = true;
    while (start < content.size()) {
        std::size_t feed = content.find('\n', start);
        if (feed == std::string_view::npos) feed = content.size();
        if (!first) {
            out += "\n\t";
            // The extra blank stands under the colon: with "Error Trace" as longest label, 11 + 1
            // = 12 blanks.
            out.append(longestLabel + 1, ' ');
            out += '\t';
        }
        first = false;
        out.append(content.substr(start, feed - start));
        start = feed + 1;
    }
}

}  // namespace

std::string LabeledOutput(std::span<const LabeledContent> fields) {
    std::size_t longest = 0;
    for (const LabeledContent& field : fields) longest = std::max(longest, field.label.size());
    std::string out;
    for (const LabeledContent& field : fields) {
        out += '\t';
        out += field.label;
        out += ':';
        // Pads after the colon, so "Error" beside "Error Trace" gets 11 - 5 = 6 blanks.
        out.append(longest - field.label.size(), ' ');
        out += '\t';
        appendIndentedContent(out, field.content, longest);
        out += '\n';
    }
    return out;
}

std::string FailureReport(std::string_view trace, std::string_view failure, std::string_view test,
                          std::string_view message) {
    // The fields only view the caller's texts, which stay alive until LabeledOutput has copied
    // them.
    std::vector<LabeledContent> fields = {{"Error Trace", trace}, {"Error", failure}, {"Test", test}};
    if (!message.empty()) fields.push_back({"Messages", message});
    return "\n" + LabeledOutput(fields);
}

std::string TruncatingFormat(std::string value) {
    if (value.size() > maxPrintedValue) {
        value.resize(maxPrintedValue);
        value += "<... truncated>";
    }
    return value;
}

std::string NotEqualMessage(const PrintedValue& expected, const PrintedValue& actual, bool sameType) {
    std::string e, a;
    if (sameType) {
        e = TruncatingFormat(expected.value);
        a = TruncatingFormat(actual.value);
    } else {
        // Type names are added only here, since values of different types can print alike.
        e = fmt::format("{}({})", expected.type, TruncatingFormat(expected.value));
        a = fmt::format("{}({})", actual.type, TruncatingFormat(actual.value));
    }

    std::string diff;
    // Testing expected alone is enough: Describe picks diffInput from the type, which both sides
    // share here.
    if (sameType && expected.diffInput != detail::DiffInput::None) {
        difflib::UnifiedDiff lines;
        lines.A = difflib::SplitLines(expected.diffText);
        lines.B = difflib::SplitLines(actual.diffText);
        lines.FromFile = "Expected";
        lines.ToFile = "Actual";
        lines.Context = 1;
        diff = "\n\nDiff:\n" + difflib::GetUnifiedDiffString(lines);
    }
    return fmt::format("Not equal: \nexpected: {}\nactual  : {}{}", e, a, diff);
}

std::string UnexpectedErrorMessage(std::string_view message) {
    return fmt::format("Received unexpected error:\n{}", message);
}

namespace detail {

bool Fail(TB& t, std::string_view failure, std::string_view message, std::source_location where) {
    const CallTrace trace = TraceOf(where, t.helperPCs_);
    std::string places;
    for (const std::string& place : trace.Places) {
        // LabeledOutput splits at this line feed and indents the next place itself; the three tabs
        // remain as further indentation.
        if (!places.empty()) places += "\n\t\t\t";
        places += place;
    }
    t.record(FailureReport(places, failure, t.Name(), message), trace.Places[trace.Decoration]);
    t.Fail();
    // Always false, so a check can return this call's result as its own.
    return false;
}

}  // namespace detail

}  // namespace testkit
