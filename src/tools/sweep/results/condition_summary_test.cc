// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/condition_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace quillon::sweep {
namespace {

// Two tests pin down count_overlapping, which takes (start, bytes) stretches of a circular pattern
// and returns how many of them share ground with at least one other. The first walks a table of
// named edge cases over a pattern of 100 bytes. The second works the answer out from the
// definition for random plans and expects the same count.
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
    EXPECT_EQ(count_overlapping(c.stretches, 100), c.overlapping);
  }
}

// Against the definition, pair by pair, on many small random plans: runs that
// read nothing (their empty stretch meets one it lies inside), runs round the
// end and runs that read the whole pattern among them.
TEST(SweepConditionSummaryTest, CountsAsEveryPairComparedWould) {
  const std::int64_t length = 20;
  // Cuts a stretch into half-open pieces that do not wrap: with length 20, start 15 and 8 bytes
  // give [15, 20) and [0, 3).
  auto pieces = [&](std::int64_t start, std::int64_t bytes) {
    std::vector<std::pair<std::int64_t, std::int64_t>> plain;
    if (bytes >= length) return decltype(plain){{0, length}};
    if (start + bytes <= length) return decltype(plain){{start, start + bytes}};
    return decltype(plain){{start, length}, {0, start + bytes - length}};
  };
  // The fixed seed repeats the same plans on each run, so the plan number printed on a failure is
  // enough to find it again.
  std::mt19937 random(3);
  for (int plan = 0; plan < 2000; ++plan) {
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches(1 + random() % 6);
    for (auto& [start, bytes] : stretches) {
      start = static_cast<std::int64_t>(random() % length);
      // Gives -1 to 21, past both ends of the sensible range. The cast comes before the
      // subtraction so that 0 becomes -1 instead of wrapping round.
      bytes = static_cast<std::int64_t>(random() % (length + 3)) - 1;
    }
    int expected = 0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
      bool meets = false;
      for (std::size_t j = 0; j < stretches.size() && !meets; ++j) {
        if (i == j) continue;
        for (const auto& x : pieces(stretches[i].first, std::max<std::int64_t>(stretches[i].second, 0))) {
          for (const auto& y : pieces(stretches[j].first, std::max<std::int64_t>(stretches[j].second, 0))) {
            // Strict comparisons let an empty piece [5, 5) meet [3, 8) but not [5, 8), which it
            // merely touches.
            meets = meets || (x.first < y.second && y.first < x.second);
          }
        }
      }
      expected += meets ? 1 : 0;
    }
    ASSERT_EQ(count_overlapping(stretches, length), expected) << plan;
  }
}

}  // namespace
}  // namespace quillon::sweep
