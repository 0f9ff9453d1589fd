// SPDX-License-Identifier: GPL-3.0-or-later
// Geometric run lengths drawn from the seeded generator, computed the same way
// on every platform: the logarithm below uses only IEEE-754 basic arithmetic
// (no libm, whose last bits differ between implementations), so a seed gives
// the same lengths, and so the same pattern bytes, everywhere.
#ifndef QUILLON_TOOLS_PATTERN_MODELS_GEOMETRIC_H_
#define QUILLON_TOOLS_PATTERN_MODELS_GEOMETRIC_H_

#include <cstdint>

#include "tools/common/random.h"

namespace quillon::pattern_models {

// ln(1 + x). REQUIRES: x > -1. Accurate to a few units in the last place.
double portable_log1p(double x);

// The number of failures before the first success of independent trials that
// each succeed with probability q: P(n) = (1 - q)^n q, mean (1 - q) / q.
class GeometricSampler {
 public:
  // Answered for q == 0 (the success never comes).
  static constexpr std::uint64_t kNever = UINT64_MAX;
  // Draws are capped here; far beyond any pattern the simulator can read.
  static constexpr std::uint64_t kLongest = std::uint64_t{1} << 62;

  // REQUIRES: 0 <= q <= 1.
  explicit GeometricSampler(double q);

  // q == 0 gives kNever and q == 1 gives 0, neither consuming random numbers.
  // Small q uses one inverse-transform draw; large q counts trials one by one,
  // which is cheaper there than a logarithm.
  std::uint64_t draw(tools::Random& random) const;

 private:
  double q_;
  double log_failure_;  // ln(1 - q), used by the inverse transform
  bool per_trial_;      // true: count trials instead of the inverse transform
};

}  // namespace quillon::pattern_models

#endif  // QUILLON_TOOLS_PATTERN_MODELS_GEOMETRIC_H_
