/*
 * Checks count_overlapping on a circular pattern of 100 bytes, with stretches that touch, meet,
 * wrap round the end or cover everything.
 */
#include "tools/sweep/condition_summary.h"

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

TEST(SweepConditionSummaryTest, CountsRunsWhoseStretchesOfThePatternMeet) {
  using Stretches = std::vector<std::pair<std::int64_t, std::int64_t>>;
  const struct {
    const char* name;
    Stretches stretches;  // (start, bytes read)
    int overlapping;
  } cases[] = {
      {"apart", {{0, 10}, {10, 10}, {20, 10}}, 0},
      {"the first two meet", {{0, 11}, {10, 10}, {50, 10}}, 2},
      {"round the end onto the first", {{0, 10}, {95, 10}}, 2},
      {"round the end, clear of the first", {{5, 10}, {95, 10}}, 0},
      {"one run reads the whole pattern", {{0, 100}, {50, 1}}, 2},
      {"a single run", {{0, 100}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With length 100, (95, 10) also covers [0, 5), so it meets (0, 10) but stays clear of (5,
    // 10).
    EXPECT_EQ(count_overlapping(c.stretches, 100), c.overlapping);
  }
}

}  // namespace
}  // namespace quillon::sweep
