// What `cmake --install` puts in place for the command: the command, its
// manual page and its bash completion, which completes its options.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/cmd/process.h"

namespace {

TEST(Install, TheCommandItsManualAndItsCompletion) {
    const std::filesystem::path prefix = std::filesystem::path(cmdtest::TempFile("x", "")).parent_path() / "prefix";
    const cmdtest::Outcome installed =
        cmdtest::RunProgram(QUERY2AQL_CMAKE, {"--install", QUERY2AQL_BINARY_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(installed.status, 0) << installed.err;
    for (const char* file : {"bin/query2aql", "share/man/man1/query2aql.1",
                             "share/bash-completion/completions/query2aql"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file;
    }
    // The completion asks the installed command for its options.
    const std::string script = "source " + (prefix / "share/bash-completion/completions/query2aql").string() +
                               "; COMP_WORDS=(" + (prefix / "bin/query2aql").string() +
                               " --j); COMP_CWORD=1; _query2aql; echo \"${COMPREPLY[*]}\"" +
                               "; COMP_WORDS=(query2aql --jobs ''); COMP_CWORD=2; _query2aql; echo \"${COMPREPLY[*]}\"";
    const cmdtest::Outcome completed = cmdtest::RunProgram("/bin/bash", {"-c", script});
    EXPECT_EQ(completed.status, 0) << completed.err;
    EXPECT_EQ(completed.out, "--jobs\n0 1 2 4 8 16\n");
}

}  // namespace
