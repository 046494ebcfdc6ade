// A check program for the reports' call traces: checks in a case body, one
// and two helper levels down, with and without Helper(), in a benchmark and
// in an example, and checks with messages. trace_test.cpp runs it and
// compares what it prints; the line numbers below appear in those texts.
#include <cstdint>
#include <cstdio>

#include "testkit/assert.h"
#include "testkit/testing.h"

namespace {

void TestInBody(testkit::T& t) { testkit::Equal(t, 1, 2); }

void checkOneDown(testkit::T& t) { testkit::Equal(t, 1, 2); }

void TestOneHelperDown(testkit::T& t) { checkOneDown(t); }

// Kept out of line, so that the levels are frames of their own and not only
// inlined scopes. The check's place is the line it starts on.
[[gnu::noinline]] void checkTwoDown(testkit::T& t) {
    testkit::Equal(t, 1,
                   2);
}

[[gnu::noinline]] void callTwoDown(testkit::T& t) {
    checkTwoDown(t);
}

void TestTwoHelpersDown(testkit::T& t) { callTwoDown(t); }

void markedOneDown(testkit::T& t) {
    t.Helper();
    testkit::Equal(t, 1, 2);
}

void TestMarkedHelper(testkit::T& t) { markedOneDown(t); }

// Only the inner helper is marked: the decoration names the outer one.
[[gnu::noinline]] void markedTwoDown(testkit::T& t) {
    t.Helper();
    t.Log("logged from a helper");
    testkit::Equal(t, 1, 2);
}

[[gnu::noinline]] void unmarkedCaller(testkit::T& t) {
    markedTwoDown(t);
}

void TestInnerHelperMarked(testkit::T& t) { unmarkedCaller(t); }

[[gnu::noinline]] void markedCaller(testkit::T& t) {
    t.Helper();
    markedTwoDown(t);
}

void TestBothHelpersMarked(testkit::T& t) { markedCaller(t); }

// The walk ends at the first function with a case's name, here the one
// this case calls.
void TestCallsAnotherCase(testkit::T& t) { TestInBody(t); }

void BenchmarkCheck(testkit::B& b) { testkit::Equal(b, 1, 2); }

// Benchmarks and examples are registered through these, so that a walk
// that did not end at the benchmark or example would show them too.
void runBenchmarkCheck(testkit::B& b) { BenchmarkCheck(b); }

void ExampleCheck() {
    testkit::T t("ExampleCheck");
    testkit::Equal(t, 1, 2);
    std::fputs(t.Output().c_str(), stdout);
}

void runExampleCheck() { ExampleCheck(); }

void TestMessages(testkit::T& t) {
    testkit::Equal(t, 1, 2, 42);
    testkit::Equal(t, 1, 2, "row %d of %s", 3, "cities");
    testkit::Equal(t, 1, 2, "first line\nsecond line\n");
}

const testkit::InternalTest tests[] = {
    {"TestInBody", TestInBody},
    {"TestOneHelperDown", TestOneHelperDown},
    {"TestTwoHelpersDown", TestTwoHelpersDown},
    {"TestMarkedHelper", TestMarkedHelper},
    {"TestInnerHelperMarked", TestInnerHelperMarked},
    {"TestBothHelpersMarked", TestBothHelpersMarked},
    {"TestCallsAnotherCase", TestCallsAnotherCase},
    {"TestMessages", TestMessages},
};

const testkit::InternalBenchmark benchmarks[] = {
    {"BenchmarkCheck", runBenchmarkCheck},
};

const testkit::InternalExample examples[] = {
    {"ExampleCheck", runExampleCheck, ""},
};

}  // namespace

int main(int argc, char** argv) {
    testkit::M m("example.org/testkit/trace", tests, benchmarks, examples, argc, argv);
    return m.Run();
}
