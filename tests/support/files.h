// Files for a test: one written in a temporary folder of the test's own,
// and the contents of one read back.
//
//   const std::string input = support::TempFile("batch.jsonl", "{}\n");
//   ... run a program on input, its errors to input + ".err" ...
//   EXPECT_EQ(support::ReadFile(input + ".err"), "");
#pragma once

#include <string>
#include <string_view>

namespace support {

// A file in the test process's temporary folder holding contents, written
// anew when it exists; its path. The folder and all in it go when the
// process ends.
[[nodiscard]] std::string TempFile(std::string_view name, std::string_view contents);

// The contents of a file; empty when it cannot be read.
[[nodiscard]] std::string ReadFile(const std::string& path);

}  // namespace support
