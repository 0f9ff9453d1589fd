// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/figure_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/math/distributions/students_t.hpp>

namespace quillon::sweep {

// Condenses a column of values into one FigureSummary. summarise drops the nan entries, then works
// in stages and returns early when no value or a single one is left, as the later statistics need
// more. That early return also keeps the degrees handed to student_t_two_sided at 1 or above.
double student_t_two_sided(double confidence, std::size_t degrees) {
  const boost::math::students_t distribution(static_cast<double>(degrees));
  return boost::math::quantile(distribution, 0.5 + confidence / 2);
}

FigureSummary summarise(const std::vector<double>& values, double confidence) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  FigureSummary summary;
  std::vector<double> kept;
  for (double v : values) {
    if (!std::isnan(v)) kept.push_back(v);
  }
  summary.samples = kept.size();
  if (kept.empty()) {
    // The fields start at 0, which would pass for a measured result, so they are set to nan
    // explicitly.
    summary.mean = summary.stddev = summary.minimum = summary.maximum = kNan;
    summary.ci95_low = summary.ci95_high = kNan;
    return summary;
  }
  double sum = 0;
  for (double v : kept) sum += v;
  const double n = static_cast<double>(kept.size());
  summary.mean = sum / n;
  summary.minimum = *std::min_element(kept.begin(), kept.end());
  summary.maximum = *std::max_element(kept.begin(), kept.end());
  if (kept.size() < 2) {
    summary.stddev = summary.ci95_low = summary.ci95_high = kNan;
    return summary;
  }
  double squares = 0;
  for (double v : kept) squares += (v - summary.mean) * (v - summary.mean);
  summary.stddev = std::sqrt(squares / (n - 1.0));
  // For 2, 4, 4, 4, 5, 5, 7, 9 the deviation is 2.138 and the factor for 7 degrees 2.365, so the
  // half width is about 1.787 around the mean of 5.
  const double half_width = student_t_two_sided(confidence, kept.size() - 1) * summary.stddev / std::sqrt(n);
  summary.ci95_low = summary.mean - half_width;
  summary.ci95_high = summary.mean + half_width;
  return summary;
}

}  // namespace quillon::sweep
