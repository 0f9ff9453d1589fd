// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/figure_summary.h"

#include <cmath>

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

// Checks the summary statistics against numbers known beforehand: the t quantile at 95 % from 1 to
// 1000 degrees of freedom, a whole summary worked by hand, and the samples that are too small,
// partly nan or constant.
TEST(SweepFigureSummaryTest, StudentQuantileMatchesTheTables) {
  const struct {
    std::size_t degrees;
    double quantile;
  } rows[] = {{1, 12.706204736}, {2, 4.302652730}, {5, 2.570581836},
              {10, 2.228138852}, {30, 2.042272456}, {1000, 1.962339081}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.degrees);
    EXPECT_NEAR(student_t_two_sided(0.95, row.degrees), row.quantile, 1e-8);
  }
}

TEST(SweepFigureSummaryTest, SummarisesWithTheSampleDeviationAndTInterval) {
  // The sum is 40, so the mean is 5; the squared deviations 9, 1, 1, 1, 0, 0, 4 and 16 add up to
  // 32, divided by 7 for the sample variance.
  const FigureSummary s = summarise({2, 4, 4, 4, 5, 5, 7, 9});
  EXPECT_EQ(s.samples, 8u);
  EXPECT_DOUBLE_EQ(s.mean, 5);
  EXPECT_NEAR(s.stddev, std::sqrt(32.0 / 7.0), 1e-12);
  EXPECT_EQ(s.minimum, 2);
  EXPECT_EQ(s.maximum, 9);
  const double half = 2.364624252 * std::sqrt(32.0 / 7.0) / std::sqrt(8.0);
  EXPECT_NEAR(s.ci95_low, 5 - half, 1e-8);
  EXPECT_NEAR(s.ci95_high, 5 + half, 1e-8);
}

TEST(SweepFigureSummaryTest, SmallAndNanSamples) {
  const FigureSummary one = summarise({3, std::nan("")});
  EXPECT_EQ(one.samples, 1u);
  EXPECT_EQ(one.mean, 3);
  EXPECT_TRUE(std::isnan(one.stddev));
  EXPECT_TRUE(std::isnan(one.ci95_low));

  const FigureSummary none = summarise({std::nan("")});
  EXPECT_EQ(none.samples, 0u);
  EXPECT_TRUE(std::isnan(none.mean));

  // Without spread the half width is exactly 0 and the interval shrinks to the mean, so exact
  // comparison holds.
  const FigureSummary constant = summarise({1, 1, 1});
  EXPECT_EQ(constant.stddev, 0);
  EXPECT_EQ(constant.ci95_low, 1);
  EXPECT_EQ(constant.ci95_high, 1);
}

}  // namespace
}  // namespace quillon::sweep
