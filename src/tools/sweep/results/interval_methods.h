// SPDX-License-Identifier: GPL-3.0-or-later
// Confidence intervals besides Student's t over the runs (figure_summary.h):
// the Wilson score interval of a proportion from counts pooled over the runs,
// and the percentile bootstrap interval of a mean, seeded so that a summary
// is the same on every machine. Neither leaves the range its data can take.
#ifndef QUILLON_TOOLS_SWEEP_RESULTS_INTERVAL_METHODS_H_
#define QUILLON_TOOLS_SWEEP_RESULTS_INTERVAL_METHODS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::sweep {

struct Interval {
  double low = 0;
  double high = 0;
};

// The two-sided quantile z of the standard normal distribution for a
// confidence level (1.959963985 for 0.95), from Boost.Math.
double normal_quantile_two_sided(double confidence);

// The Wilson score interval of `events` in `trials`; nan bounds without trials.
Interval wilson_interval(double events, double trials, double confidence);

// The percentile bootstrap interval of the mean of `values` (nan left out):
// `resamples` means of as many values drawn with replacement, by a Mersenne
// twister seeded with `seed_words`. Nan bounds below 2 values.
Interval bootstrap_mean_interval(const std::vector<double>& values, double confidence, int resamples,
                                 const std::vector<std::uint32_t>& seed_words);

// The interval methods by name: "t", "wilson", "bootstrap".
enum class IntervalMethod { kStudentT, kWilson, kBootstrap };
const char* interval_method_name(IntervalMethod method);
std::optional<IntervalMethod> interval_method_named(const std::string& name);

// The confidence levels offered: 0.90, 0.95 and 0.99.
bool is_offered_confidence(double confidence);
// The most bootstrap resamples asked for.
inline constexpr int kMostResamples = 10'000'000;

// How a sweep states its intervals (run and collect --confidence, --interval).
struct IntervalChoice {
  double confidence = 0.95;
  IntervalMethod method = IntervalMethod::kStudentT;
  int resamples = 10000;   // bootstrap
  std::uint64_t seed = 1;  // bootstrap

  // "95" for 0.95: the digits in the column names ("_ci95_low").
  std::string percent_text() const;

  bool operator==(const IntervalChoice&) const = default;
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RESULTS_INTERVAL_METHODS_H_
