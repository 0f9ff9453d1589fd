// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/files/csv.h"

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

struct RoundTripCase {
  const char* name;
  std::vector<std::string> fields;
  const char* line;
};

// Each case is checked in both directions against the same literal line, so a mistake shared by
// writer and reader cannot cancel itself out.
TEST(SweepCsvTest, QuotesOnlyWhatMustBeQuotedAndReadsItBack) {
  const RoundTripCase cases[] = {
      {"plain", {"a", "12", "1.000000e-003"}, "a,12,1.000000e-003"},
      {"empty fields", {"", "x", ""}, ",x,"},
      {"comma", {"my,pattern.bin"}, "\"my,pattern.bin\""},
      {"quote", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {"line break", {"two\nlines", "b"}, "\"two\nlines\",b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(csv_line(c.fields), c.line);
    std::vector<std::string> parsed;
    ASSERT_TRUE(parse_csv_line(c.line, &parsed));
    EXPECT_EQ(parsed, c.fields);
  }
}

// The first line ends while still inside the quotes; in the second, text follows the closing quote
// where only a comma or the end may stand.
TEST(SweepCsvTest, RefusesBrokenQuoting) {
  std::vector<std::string> fields;
  EXPECT_FALSE(parse_csv_line("\"unclosed,a", &fields));
  EXPECT_FALSE(parse_csv_line("\"closed\"junk,a", &fields));
}

}  // namespace
}  // namespace quillon::sweep
