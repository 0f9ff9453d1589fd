// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/geometric.h"

#include <cmath>

namespace quillon::pattern_models {

namespace {

// Above this success probability a run is at most about 20 trials long on
// average, and counting them costs less than one logarithm.
constexpr double kPerTrialAbove = 0.05;

// 2 atanh(s) = ln((1 + s) / (1 - s)) by its odd series, for |s| <= 0.18:
// s^2 <= 0.033, so 14 terms take the rest below 1e-20 of the result.
double twice_atanh(double s) {
  const double s2 = s * s;
  double sum = 0.0;
  for (int n = 27; n >= 3; n -= 2) sum = (sum + 1.0 / n) * s2;
  return 2.0 * (s + s * sum);
}

}  // namespace

double portable_log1p(double x) {
  // Near 0 use 1 + x = (1 + s) / (1 - s) with s = x / (2 + x) directly, so
  // that a tiny x keeps all its digits.
  if (x > -0.25 && x < 0.25) return twice_atanh(x / (2.0 + x));
  // Otherwise split 1 + x = m 2^e with m in [sqrt(1/2), sqrt(2)); frexp and
  // the scaling by 2 are exact.
  int exponent = 0;
  double mantissa = std::frexp(1.0 + x, &exponent);
  if (mantissa < 0.70710678118654752440) {
    mantissa *= 2.0;
    exponent -= 1;
  }
  // ln 2 in two parts; the high part has trailing zero bits, so exponent *
  // ln2_hi is exact.
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  const double e = static_cast<double>(exponent);
  return e * kLn2Hi + (twice_atanh((mantissa - 1.0) / (mantissa + 1.0)) + e * kLn2Lo);
}

GeometricSampler::GeometricSampler(double q)
    : q_(q),
      log_failure_(q > 0.0 && q < 1.0 ? portable_log1p(-q) : 0.0),
      per_trial_(q > kPerTrialAbove) {}

std::uint64_t GeometricSampler::draw(tools::Random& random) const {
  if (q_ <= 0.0) return kNever;
  if (q_ >= 1.0) return 0;
  if (per_trial_) {
    std::uint64_t failures = 0;
    while (random.next_double() >= q_ && failures < kLongest) ++failures;
    return failures;
  }
  // Inverse transform: with U uniform in (0, 1], floor(ln U / ln(1 - q)) is
  // geometric. U = 1 - next_double(), so ln U = log1p(-next_double()) exactly
  // in its argument.
  const double failures = portable_log1p(-random.next_double()) / log_failure_;
  if (!(failures < static_cast<double>(kLongest))) return kLongest;
  return static_cast<std::uint64_t>(failures);
}

}  // namespace quillon::pattern_models
