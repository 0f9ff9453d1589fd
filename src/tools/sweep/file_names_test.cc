#include "tools/sweep/file_names.h"

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

TEST(SweepFileNamesTest, RelativePaths) {
  const struct {
    const char* target;
    const char* from;
    const char* relative;
  } rows[] = {
      {"/a/b/pattern.bin", "/a/b/sweep/runs/0001", "../../../pattern.bin"},
      {"/a/b/sweep/runs/0001/x", "/a/b/sweep/runs/0001", "x"},
      {"/x/y", "/a/b", "../../x/y"},
      {"/a/bc", "/a/b", "../bc"},
  };
  for (const auto& row : rows) EXPECT_EQ(relative_path(row.target, row.from), row.relative) << row.target;
}

TEST(SweepFileNamesTest, NameForRunFitsTheSimulatorsLimit) {
  const std::string deep = "/d/" + std::string(120, 'x');
  EXPECT_EQ(name_for_run("/short/p.bin", deep + "/runs/0001"), "/short/p.bin");
  EXPECT_EQ(name_for_run(deep + "/p.bin", deep + "/sweep/runs/0001"), "../../../p.bin");
  EXPECT_EQ(name_for_run(deep + "/p.bin", "/other/runs/0001"), "");
}

TEST(SweepFileNamesTest, ShellQuote) {
  EXPECT_EQ(shell_quote("/plain/name-1.bin"), "/plain/name-1.bin");
  EXPECT_EQ(shell_quote("a b"), "'a b'");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote("$HOME"), "'$HOME'");
  EXPECT_EQ(shell_quote(""), "''");
}

}  // namespace
}  // namespace quillon::sweep
