// The --lines mode: every input line is one document and gives one result
// line, in input order, whatever the number of threads.
//
//   return cmd::ConvertLines(options);  // the exit status
//
// The FILEs are read one after the other, lines counted within each. The
// lines form batches, whose diagnostics and then results are written in
// turn, at the same boundaries for any number of threads. With --jobs N a
// reader thread reads the input in blocks of whole lines, N threads convert
// them, and this thread writes the results meanwhile, so that the output,
// the diagnostics and the status are those of one thread, and at most a
// fixed number of blocks (about two for each thread) is held at once. A
// failed write to standard output ends the run; so does a signal
// (cmd::CatchInterruptions), after a whole line.
#pragma once

#include "cmd/options.h"

namespace cmd {

// Converts the lines of options.files in turn; the exit status, 0 when every
// line converted, 128 + the signal's number when one stopped the run, else 1.
[[nodiscard]] int ConvertLines(const Options& options);

}  // namespace cmd
