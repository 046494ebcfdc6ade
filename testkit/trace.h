// The calls that led to a check, as its report shows them: the stack of the
// running program, read through its debug information, from the check's
// caller outward to the case.
//
//   const CallTrace trace = TraceOf(where, helperPCs);
//   // trace.Places: {"parse_test.cpp:12", "parse_test.cpp:30"}, innermost first
//   // trace.Places[trace.Decoration]: the place the runner's decoration names
//
// Only a failed check or a log line of a case with helpers walks the stack;
// a check that holds costs nothing here.
//
// Internal header of the checks and the runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit::detail {

// One level of the calls: a place in the source and the function it lies
// in, demangled, as the debug information gives them. The file is empty
// where there is no debug information.
struct CallLevel {
    std::string File;
    int Line = 0;
    std::string Function;
};

// The levels of the calls that led here, innermost first, the levels of
// inlined functions included. Empty when the stack cannot be read.
[[nodiscard]] std::vector<CallLevel> CallLevels();

// The innermost function of the code at pc, and the place of pc in it;
// an empty file when there is no debug information for pc.
[[nodiscard]] CallLevel LevelAt(std::uintptr_t pc);

// "FILE:LINE": the base name of the file ("???" when there is none) and
// the line (1 when there is none).
[[nodiscard]] std::string Place(std::string_view file, unsigned line);

// The name of a demangled function without its scope, template arguments,
// parameters and qualifiers: "TestParse" for
// "(anonymous namespace)::TestParse(testkit::T&)", "operator()" for a lambda.
[[nodiscard]] std::string_view UnqualifiedName(std::string_view function);

// Whether an unqualified name is that of a case, a benchmark or an example:
// "Test", "Benchmark" or "Example", then the end of the name or a character
// that is not a small letter ("Test", "TestParse", "Test_x", not "Testimony").
[[nodiscard]] bool IsCaseName(std::string_view name);

// What a report shows of the calls: the places, innermost first, and the
// index of the one that the runner's decoration names.
struct CallTrace {
    std::vector<std::string> Places;
    std::size_t Decoration = 0;
};

// Cuts the levels to those a report shows. Leading levels in files of the
// folder `facility` (the checks and the runner) are left out; the trace
// then runs outward and ends after the first function with a case name, or
// before the next level of the facility (the runner calling the case) or
// without debug information. The innermost level is the check's own call:
// when its file is that of `where`, its line is where's, the line the check
// was written on. The decoration names the first level whose function is
// none of the helpers (as LevelAt gives them), else the outermost level.
// With no level to show, the trace is where's place alone.
[[nodiscard]] CallTrace SelectTrace(std::span<const CallLevel> levels, std::string_view facility,
                                    const std::source_location& where, std::span<const CallLevel> helpers);

// The trace of the running check or log line: SelectTrace over the levels
// of the calls, with the functions at helperPCs as the helpers.
[[nodiscard]] CallTrace TraceOf(const std::source_location& where, std::span<const std::uintptr_t> helperPCs);

}  // namespace testkit::detail
