// The --lines mode: every input line is one document and gives one result
// line, in input order, whatever the number of threads.
//
//   return cmd::ConvertLines(options);  // the exit status
//
// The FILEs are read one after the other, lines counted within each. With
// --jobs N the lines go in batches to N threads, and each batch's results
// are written in turn, so that the output, the diagnostics and the status
// are those of one thread; at most a fixed number of batches (two for each
// thread) is held at once. A failed write to standard output ends the run.
#pragma once

#include "cmd/options.h"

namespace cmd {

// Converts the lines of options.files in turn; the exit status, 0 when every
// line converted, else 1.
[[nodiscard]] int ConvertLines(const Options& options);

}  // namespace cmd
