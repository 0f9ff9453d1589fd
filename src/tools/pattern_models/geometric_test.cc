// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/geometric.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon::pattern_models {
namespace {

TEST(PatternToolGeometricTest, PortableLogMatchesTheLibraryAcrossTheRange) {
  const double cases[] = {0.0,   1e-300, -1e-17, 1e-12,  -3e-9, 0.1,    -0.1,   0.2499, -0.2499,
                          0.25,  -0.25,  0.5,    -0.5,   -0.9,  -0.999, -1e-3,  1.0,    3.0,
                          1e10,  -0.99999999999, -1.0 + 0x1p-53};
  for (const double x : cases) {
    const double expected = std::log1p(x);
    EXPECT_NEAR(portable_log1p(x), expected, 4e-16 * std::fabs(expected) + 1e-300) << "x = " << x;
  }
}

TEST(PatternToolGeometricTest, CertainAndImpossibleSuccessUseNoRandomNumbers) {
  tools::Random random(7);
  EXPECT_EQ(GeometricSampler(0.0).draw(random), GeometricSampler::kNever);
  EXPECT_EQ(GeometricSampler(1.0).draw(random), 0u);
  tools::Random fresh(7);
  EXPECT_EQ(random.next_u64(), fresh.next_u64());
}

// Both ways of drawing (inverse transform below 0.05, counting trials above)
// must give the geometric mean (1 - q) / q. 200000 draws put the standard
// error at sqrt(1 - q) / q / 447; five of them is the tolerance.
TEST(PatternToolGeometricTest, SampleMeansMatchTheDistribution) {
  const double cases[] = {1e-4, 0.01, 0.049, 0.051, 0.3, 0.9};
  for (const double q : cases) {
    GeometricSampler sampler(q);
    tools::Random random(12345);
    const int draws = 200000;
    double sum = 0.0;
    for (int i = 0; i < draws; ++i) sum += static_cast<double>(sampler.draw(random));
    const double mean = (1.0 - q) / q;
    const double standard_error = std::sqrt(1.0 - q) / q / std::sqrt(draws);
    EXPECT_NEAR(sum / draws, mean, 5.0 * standard_error) << "q = " << q;
  }
}

}  // namespace
}  // namespace quillon::pattern_models
