/*
 * Checks the pure helpers against literal values, and the file readers and writers inside a
 * temporary directory. The expected strings spell out the plan header and the shell line in full,
 * so a change to either format has to be made here as well.
 */
#include "tools/sweep/sweep_plan.h"

#include <gtest/gtest.h>

#include "tools/sweep/test_harness.h"

namespace quillon::sweep {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(SweepPlanTest, StartPositions) {
  using Starts = std::vector<std::int32_t>;
  EXPECT_EQ(spread_starts(4, 100), (Starts{0, 25, 50, 75}));
  EXPECT_EQ(spread_starts(3, 10), (Starts{0, 3, 6}));
  EXPECT_EQ(spread_starts(5, 5), (Starts{0, 1, 2, 3, 4}));
  // The largest 32-bit length: 2147483647 / 2 rounds down to 1073741823.
  EXPECT_EQ(spread_starts(2, 2147483647), (Starts{0, 1073741823}));
  EXPECT_EQ(stepped_starts(30, 100), (Starts{0, 30, 60, 90}));
  // Position 100 is not below length 100, so only 0 remains.
  EXPECT_EQ(stepped_starts(100, 100), (Starts{0}));
}

TEST(SweepPlanTest, StartListAcceptsWhitespaceSeparatedIntegersOnly) {
  TempDir dir;
  // The "signs" case shows that -1 is a valid word for the reader, which does not check ranges.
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
    write_file(dir / "starts.txt", c.content);
    std::vector<std::int64_t> starts;
    std::string error;
    EXPECT_EQ(read_start_list(dir / "starts.txt", &starts, &error), c.ok) << error;
    // After a failure the vector may hold earlier words, such as the 3 of "3 x", so it is compared
    // only on success.
    if (c.ok) {
      EXPECT_EQ(starts, c.starts);
    }
  }
}

TEST(SweepPlanTest, RunDirectoriesSortInRunOrder) {
  EXPECT_EQ(run_directory_name(7, 12), "runs/0007");
  EXPECT_EQ(run_directory_name(7, 123456), "runs/000007");
  EXPECT_EQ(run_directory_name(123456, 123456), "runs/123456");
}

TEST(SweepPlanTest, PlanRoundTrips) {
  TempDir dir;
  // The comma in the first pattern name would split the field if it were written without CSV
  // quoting.
  const std::vector<PlannedRun> runs = {{1, "a,b.bin", 0, "runs/0001"}, {2, "p.bin", 40, "runs/0002"}};
  std::string error;
  ASSERT_TRUE(write_plan(dir.path(), runs, "out/stats.txt", &error)) << error;
  std::vector<PlannedRun> read;
  std::string statistics;
  ASSERT_TRUE(read_plan(dir.path(), &read, &statistics, &error)) << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].pattern, "a,b.bin");
  EXPECT_EQ(read[1].start_position, 40);
  EXPECT_EQ(read[1].directory, "runs/0002");
  EXPECT_EQ(statistics, "out/stats.txt");

  write_file(dir / "plan.csv", "run,pattern,start_position,directory,statistics_file\n2,p,0,runs/0002,s\n");
  EXPECT_FALSE(read_plan(dir.path(), &read, &statistics, &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

TEST(SweepPlanTest, ShellCommandQuotesAndRecordsTheStatus) {
  const RunArguments arguments{"/bin/quillon", "/my dir/params.txt", "/p/pat's.bin", "../in.rtp", "out.rtp", 25};
  // Only words with a space or a quote gain quotes. The apostrophe in pat's.bin closes the quoted
  // part, appears escaped, and opens a new one.
  EXPECT_EQ(run_shell_command("/sweep/runs/0001", arguments),
            "cd /sweep/runs/0001 && { /bin/quillon '/my dir/params.txt' -e '/p/pat'\\''s.bin' -i ../in.rtp "
            "-o out.rtp -p 25 >sweep-stdout.txt 2>sweep-stderr.txt; echo \"exit $?\" >sweep-status.tmp && "
            "mv sweep-status.tmp sweep-status; }");
}

}  // namespace
}  // namespace quillon::sweep
