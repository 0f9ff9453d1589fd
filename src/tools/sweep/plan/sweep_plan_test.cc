// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/sweep_plan.h"

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace quillon::sweep {
namespace {

using quillon::testing::ScratchDir;

// Checks the plan's helpers on small values and its CSV files by writing and reading them in a
// scratch directory. Start positions and run names are compared with results worked out by hand.
// The plan test first needs a valid pair of files, then swaps in bad run lines while the good
// conditions file stays, so that each refusal comes from the run line.
TEST(SweepPlanTest, StartPositions) {
  using Starts = std::vector<std::int32_t>;
  EXPECT_EQ(spread_starts(4, 100), (Starts{0, 25, 50, 75}));
  // 10 / 3 and 20 / 3 round down to 3 and 6.
  EXPECT_EQ(spread_starts(3, 10), (Starts{0, 3, 6}));
  EXPECT_EQ(spread_starts(5, 5), (Starts{0, 1, 2, 3, 4}));
  // The largest 32-bit length: 2147483647 / 2 rounds down to 1073741823.
  EXPECT_EQ(spread_starts(2, 2147483647), (Starts{0, 1073741823}));
  EXPECT_EQ(stepped_starts(30, 100), (Starts{0, 30, 60, 90}));
  EXPECT_EQ(stepped_starts(100, 100), (Starts{0}));
}

TEST(SweepPlanTest, StartListAcceptsWhitespaceSeparatedIntegersOnly) {
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* content;
    bool ok;
    std::vector<std::int64_t> starts;
  } cases[] = {
      {"lines and blanks", "0 5\n\t17\n\n", true, {0, 5, 17}},
      {"signs", "+3 -1", true, {3, -1}},
      {"a word", "3 x", false, {}},
      {"digits and junk", "12abc", false, {}},
      {"empty", " \n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("starts.txt", c.content);
    // Made afresh for each case, because read_start_list appends to the vector.
    std::vector<std::int64_t> starts;
    std::string error;
    EXPECT_EQ(read_start_list(dir.path_of("starts.txt"), &starts, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(starts, c.starts);
    }
  }
}

TEST(SweepPlanTest, RunDirectoriesSortInRunOrder) {
  EXPECT_EQ(run_directory_name(7, 12), "runs/0007");
  // The width follows the total, not the number: 7 of 123456 is padded to six digits.
  EXPECT_EQ(run_directory_name(7, 123456), "runs/000007");
  EXPECT_EQ(run_directory_name(123456, 123456), "runs/123456");
}

TEST(SweepPlanTest, PlanRoundTripsAndRefusesAForeignLine) {
  ScratchDir dir;
  Plan plan;
  plan.factor_names = {"bitrate_kbps", "channel", "ber"};
  // The comma in the first input name makes the round trip depend on CSV quoting; the empty
  // pattern must survive as an empty field.
  plan.conditions = {{1, {"64", "uniform", "0.001"}, "conditions/0001.txt", "/in,put.rtp", "", "/sent.rtp", ""},
                     {2, {"128", "uniform", "0.001"}, "conditions/0002.txt", "/input.rtp", "", "/sent.rtp", ""}};
  plan.runs = {{1, 1, 0, 7, 0, 5000, "runs/0001", "ab12"},
               {2, 2, 1, 18446744073709551615u, 0, 9000, "runs/0002", "cd34"}};
  dir.write("conditions.csv", conditions_csv_text(plan));
  dir.write("plan.csv", plan_csv_text(plan));
  Plan read;
  std::string error;
  ASSERT_TRUE(read_plan(dir.path(), &read, &error)) << error;
  EXPECT_EQ(conditions_csv_text(read), conditions_csv_text(plan));
  EXPECT_EQ(plan_csv_text(read), plan_csv_text(plan));
  EXPECT_EQ(read.factor(read.conditions[1], "bitrate_kbps"), "128");
  // The largest 64-bit seed, which a signed or shorter parse would lose.
  EXPECT_EQ(read.runs[1].seed, 18446744073709551615u);

  // One fault to a line: a first run numbered 2, condition 3 of 2, a directory outside the sweep,
  // and seven fields instead of eight.
  for (const char* line : {"2,1,0,7,0,5000,runs/0002,ab", "1,3,0,7,0,5000,runs/0001,ab", "1,1,0,7,0,5000,../x,ab",
                           "1,1,0,7,0,5000,runs/0001"}) {
    SCOPED_TRACE(line);
    dir.write("plan.csv", std::string("run,condition,replication,seed,start_position,pattern_bytes,directory,definition\n") +
                                     line + "\n");
    EXPECT_FALSE(read_plan(dir.path(), &read, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace quillon::sweep
