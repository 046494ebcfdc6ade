// What `cmake --install` puts in place for the command: the command, its
// manual page and its bash completion, which completes its options.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

TEST(Install, TheCommandItsManualAndItsCompletion) {
    const std::filesystem::path prefix = std::filesystem::path(support::TempFile("x", "")).parent_path() / "prefix";
    const support::Outcome installed =
        support::Run({.Path = QUERY2AQL_CMAKE, .Args = {"--install", QUERY2AQL_BINARY_DIR, "--prefix", prefix.string()}});
    ASSERT_EQ(installed.Status, 0) << installed.Stderr;
    for (const char* file : {"bin/query2aql", "share/man/man1/query2aql.1",
                             "share/bash-completion/completions/query2aql"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file;
    }
    // The completion asks the installed command for its options.
    const std::string script = "source " + (prefix / "share/bash-completion/completions/query2aql").string() +
                               "; COMP_WORDS=(" + (prefix / "bin/query2aql").string() +
                               " --j); COMP_CWORD=1; _query2aql; echo \"${COMPREPLY[*]}\"" +
                               "; COMP_WORDS=(query2aql --jobs ''); COMP_CWORD=2; _query2aql; echo \"${COMPREPLY[*]}\"";
    const support::Outcome completed = support::Run({.Path = "/bin/bash", .Args = {"-c", script}});
    EXPECT_EQ(completed.Status, 0) << completed.Stderr;
    EXPECT_EQ(completed.Stdout, "--jobs\n0 1 2 4 8 16\n");
}

}  // namespace
