// SPDX-License-Identifier: GPL-3.0-or-later
// Summary statistics of one figure over the runs of a sweep: mean, sample
// standard deviation, minimum, maximum and the confidence interval of the
// mean (95 % unless asked otherwise) from Student's t distribution with
// n - 1 degrees of freedom.
#ifndef QUILLON_TOOLS_SWEEP_RESULTS_FIGURE_SUMMARY_H_
#define QUILLON_TOOLS_SWEEP_RESULTS_FIGURE_SUMMARY_H_

#include <cstddef>
#include <vector>

namespace quillon::sweep {

struct FigureSummary {
  std::size_t samples = 0;  // values that entered (nan values are left out)
  double mean = 0;
  double stddev = 0;     // sample standard deviation; nan below 2 samples
  double minimum = 0;
  double maximum = 0;
  // The interval at the sweep's confidence (95 % by default), Student's t
  // unless the sweep's interval method put another in its place; nan below 2 samples.
  double ci95_low = 0;
  double ci95_high = 0;
};

// The quantile of Student's t with `degrees` degrees of freedom for a
// two-sided interval at `confidence` (the 97.5 % quantile at 0.95), from
// Boost.Math. REQUIRES: degrees >= 1.
double student_t_two_sided(double confidence, std::size_t degrees);

// Summarises the values, leaving out nan; with no value left every field but
// `samples` is nan.
FigureSummary summarise(const std::vector<double>& values, double confidence = 0.95);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RESULTS_FIGURE_SUMMARY_H_
