// The calls that a report names: trace_sample runs as a program, and each
// failed check's block is compared whole, its "Error Trace" with a place for
// every level from the check out to the case, innermost first, and its
// decoration moved past the helpers that called Helper(). Then the reports
// of the built-in cases, all made to fail, still name the check's line
// alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "tests/testkit/scenario.h"

namespace {

using namespace runner_test;

// The content of the "Error" field of a failed Equal(t, 1, 2).
const std::string notEqual =
    "        \tError:      \tNot equal: \n"
    "        \t            \texpected: 1\n"
    "        \t            \tactual  : 2\n";

TEST(Trace, EveryLevelFromTheCheckToTheCase) {
    check(TRACE_PROGRAM, "./trace.test", {
        {"in the case body: one place", {"-test.run=^TestInBody$"},
         "--- FAIL: TestInBody (0.00s)\n"
         "    trace_sample.cpp:13: \n"
         "        \tError Trace:\ttrace_sample.cpp:13\n" +
             notEqual +
             "        \tTest:       \tTestInBody\n"
             "FAIL\n",
         "", 1},
        {"one helper down: two places", {"-test.run=^TestOneHelperDown$"},
         "--- FAIL: TestOneHelperDown (0.00s)\n"
         "    trace_sample.cpp:15: \n"
         "        \tError Trace:\ttrace_sample.cpp:15\n"
         "        \t            \t\t\t\ttrace_sample.cpp:17\n" +
             notEqual +
             "        \tTest:       \tTestOneHelperDown\n"
             "FAIL\n",
         "", 1},
        {"two helpers down, a check over two lines: three places", {"-test.run=^TestTwoHelpersDown$"},
         "--- FAIL: TestTwoHelpersDown (0.00s)\n"
         "    trace_sample.cpp:22: \n"
         "        \tError Trace:\ttrace_sample.cpp:22\n"
         "        \t            \t\t\t\ttrace_sample.cpp:27\n"
         "        \t            \t\t\t\ttrace_sample.cpp:30\n" +
             notEqual +
             "        \tTest:       \tTestTwoHelpersDown\n"
             "FAIL\n",
         "", 1},
        {"the walk ends at the first case's name", {"-test.run=^TestCallsAnotherCase$"},
         "--- FAIL: TestCallsAnotherCase (0.00s)\n"
         "    trace_sample.cpp:13: \n"
         "        \tError Trace:\ttrace_sample.cpp:13\n" +
             notEqual +
             "        \tTest:       \tTestCallsAnotherCase\n"
             "FAIL\n",
         "", 1},
        {"in a benchmark", {"-test.run=^$", "-test.bench=.", "-test.benchtime=1x"},
         "--- FAIL: BenchmarkCheck\n"
         "    trace_sample.cpp:63: \n"
         "        \tError Trace:\ttrace_sample.cpp:63\n" +
             notEqual +
             "        \tTest:       \tBenchmarkCheck\n"
             "FAIL\n",
         "", 1},
        // The example prints its own case's report; the runner shows it
        // trimmed, as what the example printed.
        {"in an example", {"-test.run=^ExampleCheck$"},
         "--- FAIL: ExampleCheck (0.00s)\n"
         "got:\n"
         "trace_sample.cpp:71: \n"
         "        \tError Trace:\ttrace_sample.cpp:71\n" +
             notEqual +
             "        \tTest:       \tExampleCheck\n"
             "want:\n"
             "\n"
             "FAIL\n",
         "", 1},
    });
}

TEST(Trace, HelpersMoveTheDecorationOnly) {
    check(TRACE_PROGRAM, "./trace.test", {
        {"a marked helper: the case's place", {"-test.run=^TestMarkedHelper$"},
         "--- FAIL: TestMarkedHelper (0.00s)\n"
         "    trace_sample.cpp:37: \n"
         "        \tError Trace:\ttrace_sample.cpp:34\n"
         "        \t            \t\t\t\ttrace_sample.cpp:37\n" +
             notEqual +
             "        \tTest:       \tTestMarkedHelper\n"
             "FAIL\n",
         "", 1},
        {"the inner of two helpers marked: the outer helper's place, for a log line too",
         {"-test.run=^TestInnerHelperMarked$"},
         "--- FAIL: TestInnerHelperMarked (0.00s)\n"
         "    trace_sample.cpp:47: logged from a helper\n"
         "    trace_sample.cpp:47: \n"
         "        \tError Trace:\ttrace_sample.cpp:43\n"
         "        \t            \t\t\t\ttrace_sample.cpp:47\n"
         "        \t            \t\t\t\ttrace_sample.cpp:50\n" +
             notEqual +
             "        \tTest:       \tTestInnerHelperMarked\n"
             "FAIL\n",
         "", 1},
        {"both helpers marked: the case's place", {"-test.run=^TestBothHelpersMarked$"},
         "--- FAIL: TestBothHelpersMarked (0.00s)\n"
         "    trace_sample.cpp:57: logged from a helper\n"
         "    trace_sample.cpp:57: \n"
         "        \tError Trace:\ttrace_sample.cpp:43\n"
         "        \t            \t\t\t\ttrace_sample.cpp:54\n"
         "        \t            \t\t\t\ttrace_sample.cpp:57\n" +
             notEqual +
             "        \tTest:       \tTestBothHelpersMarked\n"
             "FAIL\n",
         "", 1},
    });
}

// Without debug information the stack cannot be read: the trace and the
// decoration fall back to the check's place, helpers or not.
TEST(Trace, WithoutDebugInformationTheCheckAlone) {
    check(NODEBUG_PROGRAM, "./trace.test", {
        {"two helpers down", {"-test.run=^TestTwoHelpersDown$"},
         "--- FAIL: TestTwoHelpersDown (0.00s)\n"
         "    trace_sample.cpp:22: \n"
         "        \tError Trace:\ttrace_sample.cpp:22\n" +
             notEqual +
             "        \tTest:       \tTestTwoHelpersDown\n"
             "FAIL\n",
         "", 1},
        {"a marked helper", {"-test.run=^TestMarkedHelper$"},
         "--- FAIL: TestMarkedHelper (0.00s)\n"
         "    trace_sample.cpp:34: \n"
         "        \tError Trace:\ttrace_sample.cpp:34\n" +
             notEqual +
             "        \tTest:       \tTestMarkedHelper\n"
             "FAIL\n",
         "", 1},
    });
}

TEST(Trace, MessagesOfAnyValue) {
    check(TRACE_PROGRAM, "./trace.test", {
        {"a number, a format with arguments, a text of two lines", {"-test.run=^TestMessages$"},
         "--- FAIL: TestMessages (0.00s)\n"
         "    trace_sample.cpp:78: \n"
         "        \tError Trace:\ttrace_sample.cpp:78\n" +
             notEqual +
             "        \tTest:       \tTestMessages\n"
             "        \tMessages:   \t42\n"
             "    trace_sample.cpp:79: \n"
             "        \tError Trace:\ttrace_sample.cpp:79\n" +
             notEqual +
             "        \tTest:       \tTestMessages\n"
             "        \tMessages:   \trow 3 of cities\n"
             "    trace_sample.cpp:80: \n"
             "        \tError Trace:\ttrace_sample.cpp:80\n" +
             notEqual +
             "        \tTest:       \tTestMessages\n"
             "        \tMessages:   \tfirst line\n"
             "        \t            \tsecond line\n"
             "FAIL\n",
         "", 1},
    });
}

// The check executable's cases with a converter that refuses every record:
// each of the eighteen fails, a case that converts text at both of its
// checks, and every report names one place, the line of its check, as its
// decoration does.
TEST(Trace, BuiltinCasesNameTheCheckAlone) {
    const support::Outcome got = run(REFUSING_PROGRAM, "./aql.test", {});
    EXPECT_EQ(got.Status, 1);
    EXPECT_EQ(got.Stderr, "");

    re2::StringPiece rest(got.Stdout);
    std::string decoration, trace, next;
    int reports = 0;
    while (RE2::FindAndConsume(&rest, R"(    (\S+): \n        \tError Trace:\t(\S+)\n        \t(\S+))", &decoration,
                               &trace, &next)) {
        ++reports;
        EXPECT_TRUE(decoration.starts_with("convertQuery_test.cpp:")) << decoration;
        EXPECT_EQ(trace, decoration);
        EXPECT_EQ(next, "Error:") << "a second place after " << trace;
    }
    EXPECT_EQ(reports, 14 * 2 + 4);

    int failed = 0;
    for (std::size_t at = got.Stdout.find("--- FAIL: "); at != std::string::npos;
         at = got.Stdout.find("--- FAIL: ", at + 1)) {
        ++failed;
    }
    EXPECT_EQ(failed, 18);
}

}  // namespace
