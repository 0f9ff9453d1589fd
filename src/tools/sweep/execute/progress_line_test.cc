// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/progress_line.h"

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

TEST(SweepProgressLineTest, Text) {
  EXPECT_EQ(progress_text(0, 40, 0, 0, 4, 0, 0.2), "0/40 runs done, 0 failed, 0/4 conditions done, 0:00 elapsed");
  EXPECT_EQ(progress_text(10, 40, 1, 1, 4, 0, 3),
            "10/40 runs done, 1 failed, 1/4 conditions done, 0:03 elapsed, about 0:09 left");
  // Resumed with 20 runs done before: the estimate counts only this session's runs.
  EXPECT_EQ(progress_text(30, 40, 0, 3, 4, 20, 5),
            "30/40 runs done, 0 failed, 3/4 conditions done, 0:05 elapsed, about 0:05 left");
  EXPECT_EQ(progress_text(40, 40, 2, 4, 4, 0, 75), "40/40 runs done, 2 failed, 4/4 conditions done, 1:15 elapsed");
  EXPECT_EQ(clock_text(3723), "1:02:03");
}

}  // namespace
}  // namespace quillon::sweep
