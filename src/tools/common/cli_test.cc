// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/cli.h"

#include <gtest/gtest.h>

namespace quillon::tools {
namespace {

// Checks shell_quote against a table of words, some that must come back unchanged and some that
// must gain quotes.
TEST(ShellQuoteTest, QuotesOnlyWhatTheShellWouldChange) {
  // Single quotes allow no escape inside them, so it's closes them, adds \' and opens them again.
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"/plain/name-1.bin", "/plain/name-1.bin"},
      {"a=b,c:d+e@f%", "a=b,c:d+e@f%"},
      {"", "''"},
      {"a b", "'a b'"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
      {"*.pat", "'*.pat'"},
      {"~user", "'~user'"},
      {"line\nbreak", "'line\nbreak'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_quote(c.word), c.quoted) << c.word;
}

}  // namespace
}  // namespace quillon::tools
