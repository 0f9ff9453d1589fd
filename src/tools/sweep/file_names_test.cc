/*
 * Checks that shell_quote leaves a plain path bare and single-quotes blanks, apostrophes, dollar
 * signs and the empty text.
 */
#include "tools/sweep/file_names.h"

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

TEST(SweepFileNamesTest, ShellQuote) {
  EXPECT_EQ(shell_quote("/plain/name-1.bin"), "/plain/name-1.bin");
  EXPECT_EQ(shell_quote("a b"), "'a b'");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote("$HOME"), "'$HOME'");
  EXPECT_EQ(shell_quote(""), "''");
}

}  // namespace
}  // namespace quillon::sweep
