// The compiler hints the library gives, one macro a hint. A hint is kept only
// where taking it out makes decode+convert or the command measurably slower
// end to end; where one is used, a comment says what it keeps.
//
//   QUERY2AQL_COLD QUERY2AQL_NOINLINE Next fail(Problem problem);
#pragma once

#if defined(__GNUC__) || defined(__clang__)
// Takes a function in line wherever it is called, whatever the compiler's
// budget for growth by inlining says.
#define QUERY2AQL_ALWAYS_INLINE [[gnu::always_inline]]
// Keeps a function out of line, so that its callers stay small enough to be
// taken in line themselves.
#define QUERY2AQL_NOINLINE [[gnu::noinline]]
// Marks a function as seldom called, so that the paths that lead to it are
// laid out away from the others and it is optimised for size.
#define QUERY2AQL_COLD [[gnu::cold]]
#else
#define QUERY2AQL_ALWAYS_INLINE
#define QUERY2AQL_NOINLINE
#define QUERY2AQL_COLD
#endif
