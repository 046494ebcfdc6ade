// A second check program for the runner's own tests, with the bodies that go
// wrong in ways other than failed checks: one that outlasts any short
// timeout, ones that throw, and an example whose output differs from the
// promised one.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "testkit/testing.h"

namespace {

void TestSlow(testkit::T&) { std::this_thread::sleep_for(std::chrono::seconds(20)); }

void TestThrows(testkit::T& t) {
    t.Log("before the throw");
    throw std::runtime_error("boom");
}

void TestAfter(testkit::T&) {}

void BenchmarkThrows(testkit::B&) { throw std::runtime_error("bench boom"); }

void ExampleWrong() { std::printf("hello\n"); }

const testkit::InternalTest tests[] = {
    {"TestSlow", TestSlow},
    {"TestThrows", TestThrows},
    {"TestAfter", TestAfter},
};

const testkit::InternalBenchmark benchmarks[] = {
    {"BenchmarkThrows", BenchmarkThrows},
};

const testkit::InternalExample examples[] = {
    {"ExampleWrong", ExampleWrong, "goodbye"},
};

}  // namespace

int main(int argc, char** argv) {
    testkit::M m("example.org/testkit/trouble", tests, benchmarks, examples, argc, argv);
    return m.Run();
}
