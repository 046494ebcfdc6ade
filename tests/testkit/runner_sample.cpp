// A check program for the runner's own tests: a passing case, a failing case
// with two failed checks, a passing case that logs, benchmarks that allocate,
// set up, and fail, and an example. runner_test.cpp runs it under the
// runner's options and compares what it prints; the line numbers of the
// checks below appear in those texts.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "testkit/testing.h"

namespace {

void* volatile sink = nullptr;  // keeps allocations observable, so none is optimised away

void TestPass(testkit::T&) {}

void TestTwoFailures(testkit::T& t) {
    t.Error("first check failed");
    t.Error("second check failed\nwith a second line\n");
}

void TestLog(testkit::T& t) { t.Log("a note"); }

// One allocation of 64 bytes an iteration.
void BenchmarkAlloc(testkit::B& b) {
    for (int64_t i = 0; i < b.N; ++i) {
        void* p = ::operator new(64);
        sink = p;
        ::operator delete(p);
    }
}

// Allocates before the reset only, and asks for the memory figures itself.
void BenchmarkSetup(testkit::B& b) {
    b.ReportAllocs();
    std::vector<std::unique_ptr<int>> setup;
    for (int i = 0; i < 10; ++i) setup.push_back(std::make_unique<int>(i));
    b.ResetTimer();
    for (int64_t i = 0; i < b.N; ++i) sink = setup.data();
}

void BenchmarkFail(testkit::B& b) { b.Error("benchmark failed"); }

void ExampleHello() { std::printf("hello\n"); }

const testkit::InternalTest tests[] = {
    {"TestPass", TestPass},
    {"TestTwoFailures", TestTwoFailures},
    {"TestLog", TestLog},
};

const testkit::InternalBenchmark benchmarks[] = {
    {"BenchmarkAlloc", BenchmarkAlloc},
    {"BenchmarkSetup", BenchmarkSetup},
    {"BenchmarkFail", BenchmarkFail},
};

const testkit::InternalExample examples[] = {
    {"ExampleHello", ExampleHello, "hello\n"},
};

}  // namespace

int main(int argc, char** argv) {
    testkit::M m("example.org/testkit/sample", tests, benchmarks, examples, argc, argv);
    return m.Run();
}
