// The parts of a report's trace that need no running program: the case
// name rule, the names of demangled functions, and the cut of a stack's
// levels to those a report shows.
#include "testkit/trace.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace testkit::detail {
namespace {

// A name passes when it starts with Test, Benchmark or Example and the next character, if there is
// one, is not a small letter. So "Test2" and "Test_x" pass, while "Testimony" fails on its "i".
// TestBody has to pass as well: it is the method name GoogleTest gives to every case.
TEST(CaseNames, PrefixThenNoSmallLetter) {
    struct Row {
        std::string_view name;
        bool want;
    } rows[] = {
        {"Test", true},          {"TestParse", true},       {"Test_x", true},   {"Test2", true},
        {"Testimony", false},      {"Benchmark", true},       {"BenchmarkX", true}, {"Benchmarking", false},
        {"ExampleHello", true},  {"Examples", false},       {"test", false},    {"MyTest", false},
        {"TestBody", true},      {"", false},
    };
    for (const Row& row : rows) EXPECT_EQ(IsCaseName(row.name), row.want) << row.name;
}

// The result is what IsCaseName can judge: return type, scopes, template arguments, parameters,
// trailing qualifiers and clone suffixes are all cut. Spaces, "::" and parentheses also occur
// inside template arguments and "(anonymous namespace)", so cutting at the first of them would go
// wrong. A lambda inside TestX yields "operator()", which is no case name, so a walk goes on to
// the enclosing function.
TEST(CaseNames, UnqualifiedNameOfDemangledFunctions) {
    struct Row {
        std::string_view function;
        std::string_view want;
    } rows[] = {
        {"checkOneDown", "checkOneDown"},
        {"(anonymous namespace)::TestParse(testkit::T&)", "TestParse"},
        {"bool testkit::Equal<int, int>(testkit::TB&, int const&, int const&, std::source_location)", "Equal"},
        {"void TestFoo<std::pair<int, int> >(testkit::T&)", "TestFoo"},
        {"TestX(testkit::T&)::{lambda()#1}::operator()() const", "operator()"},
        {"ns::TestBar(int) [clone .constprop.0] [clone .isra.0]", "TestBar"},
        {"ns::Widget::TestMember() const &&", "TestMember"},
        {"testkit::(anonymous namespace)::Checks_RecordIntoTheCase_Test::TestBody()", "TestBody"},
    };
    for (const Row& row : rows) EXPECT_EQ(UnqualifiedName(row.function), row.want) << row.function;
}

// Leading levels in the facility's folder are skipped, then places are gathered up to and
// including the first case name. With nothing gathered, where's place stands alone.
TEST(SelectTrace, LevelsShownAndTheDecoration) {
    const std::string_view facility = "/src/testkit";
    const std::source_location where = std::source_location::current();
    // The caller level must carry the same file as where, since only then does where's line
    // replace the level's own.
    const std::string here = std::string(where.file_name());
    // The line is taken from where, so edits above it leave the expected texts right; the file
    // name is spelled out and must follow a rename.
    const std::string checkPlace = "trace_parts_test.cpp:" + std::to_string(where.line());

    // Levels as a stack gives them, innermost first.
    const CallLevel walker{"/src/testkit/trace.cpp", 10, "testkit::detail::CallLevels()"};
    const CallLevel check{"/src/testkit/assert.h", 300, "bool testkit::Equal<int, int>(testkit::TB&)"};
    const CallLevel caller{here, 999, "checkRow"};  // the check's own line is where's
    const CallLevel helper{"/src/tests/rows.cpp", 5, "ns::helper(testkit::T&)"};
    const CallLevel testCase{"/src/tests/case.cpp", 9, "ns::TestRows(testkit::T&)"};
    const CallLevel runner{"/src/testkit/testing.cpp", 237, "testkit::detail::Runner::runTest()"};
    // An empty level stands for a frame without debug information. It stops the walk, even with a
    // case further out.
    const CallLevel unknown{};
    // A second case name further out, which must stay out of the places once TestRows has ended
    // the walk.
    const CallLevel outerCase{"/src/tests/case.cpp", 20, "ns::TestOuter(testkit::T&)"};
    const CallLevel elsewhere{"/src/tests/other.cpp", 12, "wrap"};
    // This folder begins with the facility's whole path, so a plain prefix comparison would
    // wrongly skip it.
    const CallLevel sibling{"/src/testkit2/more.cpp", 3, "more"};

    struct Row {
        const char* name;
        std::vector<CallLevel> levels;
        std::vector<CallLevel> helpers;
        std::vector<std::string> places;
        // Index into places of the first level that is not a helper. With caller marked it is 1,
        // giving rows.cpp:5; if all are helpers it stays at the last index, so it is always in
        // range.
        std::size_t decoration;
    } rows[] = {
        {"no stack: where's place", {}, {}, {checkPlace}, 0},
        {"only the facility's levels: where's place", {walker, check, runner}, {}, {checkPlace}, 0},
        {"every level to the case, the runner left out", {walker, check, caller, helper, testCase, runner, outerCase},
         {}, {checkPlace, "rows.cpp:5", "case.cpp:9"}, 0},
        {"ends after the first case's name", {walker, check, caller, testCase, outerCase}, {},
         {checkPlace, "case.cpp:9"}, 0},
        {"a level without debug information ends it", {walker, check, caller, unknown, testCase}, {}, {checkPlace}, 0},
        {"no debug information at the check: where's place", {walker, check, unknown, testCase}, {}, {checkPlace}, 0},
        {"the facility's folder only, not one of a like name", {walker, sibling, testCase}, {},
         {"more.cpp:3", "case.cpp:9"}, 0},
        {"a first level in another file keeps its line", {walker, check, elsewhere, testCase}, {},
         {"other.cpp:12", "case.cpp:9"}, 0},
        {"a helper: the decoration at its caller", {walker, check, caller, helper, testCase}, {caller},
         {checkPlace, "rows.cpp:5", "case.cpp:9"}, 1},
        {"helpers known by name and file, not line", {walker, check, caller, helper, testCase},
         {CallLevel{here, 1, "checkRow"}, CallLevel{"/src/tests/rows.cpp", 77, "ns::helper(testkit::T&)"}},
         {checkPlace, "rows.cpp:5", "case.cpp:9"}, 2},
        {"all are helpers: the outermost", {walker, check, caller, testCase}, {caller, testCase},
         {checkPlace, "case.cpp:9"}, 1},
        {"a helper of another file is another function", {walker, check, caller, testCase},
         {CallLevel{"/src/tests/rows.cpp", 1, "checkRow"}}, {checkPlace, "case.cpp:9"}, 0},
    };
    for (const Row& row : rows) {
        const CallTrace trace = SelectTrace(row.levels, facility, where, row.helpers);
        EXPECT_EQ(trace.Places, row.places) << row.name;
        EXPECT_EQ(trace.Decoration, row.decoration) << row.name;
    }
}

TEST(SelectTrace, PlaceOfAFileAndLine) {
    EXPECT_EQ(Place("/a/b/c.cpp", 7), "c.cpp:7");
    EXPECT_EQ(Place("c.cpp", 7), "c.cpp:7");
    EXPECT_EQ(Place("C:\\src\\c.cpp", 7), "c.cpp:7");
    // An unknown place still gives a file and a line, keeping the report's form.
    EXPECT_EQ(Place("", 0), "???:1");
}

}  // namespace
}  // namespace testkit::detail
