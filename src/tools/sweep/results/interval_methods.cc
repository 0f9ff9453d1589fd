// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/interval_methods.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include <boost/math/distributions/normal.hpp>

namespace quillon::sweep {

namespace {
// Computes intervals in two ways, both answering with nan bounds when there is too little data,
// and translates the interval methods to and from their names. The Wilson route needs only two
// counts and a normal quantile, while the bootstrap route redraws the values themselves and reads
// its bounds off the sorted means.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
}  // namespace

double normal_quantile_two_sided(double confidence) {
  return boost::math::quantile(boost::math::normal_distribution<double>(), 0.5 + confidence / 2);
}

Interval wilson_interval(double events, double trials, double confidence) {
  // Written as a negation so that nan trials are caught too; trials <= 0 would let them through.
  if (!(trials > 0)) return {kNan, kNan};
  const double z = normal_quantile_two_sided(confidence);
  const double p = events / trials;
  const double z2n = z * z / trials;
  const double centre = (p + z2n / 2) / (1 + z2n);
  // With 5 events in 100 trials at 0.95, centre is about 0.0666 and half 0.0451, giving 0.0215 to
  // 0.1118, which is not symmetric about 0.05.
  const double half = z / (1 + z2n) * std::sqrt(p * (1 - p) / trials + z2n / (4 * trials));
  // No event (or nothing but events) puts the bound on the edge itself, where rounding would miss it.
  return {events <= 0 ? 0.0 : std::max(0.0, centre - half), events >= trials ? 1.0 : std::min(1.0, centre + half)};
}

Interval bootstrap_mean_interval(const std::vector<double>& values, double confidence, int resamples,
                                 const std::vector<std::uint32_t>& seed_words) {
  std::vector<double> kept;
  for (double v : values) {
    if (!std::isnan(v)) kept.push_back(v);
  }
  if (kept.size() < 2 || resamples < 1) return {kNan, kNan};
  std::seed_seq seed(seed_words.begin(), seed_words.end());
  std::mt19937_64 random(seed);
  // The index from the generator's raw words: the distributions of the
  // standard library may differ between implementations, the engine may not.
  const std::uint64_t n = kept.size();
  std::vector<double> means(static_cast<std::size_t>(resamples));
  for (double& mean : means) {
    double sum = 0;
    // The draws pick positions, so the bounds depend on the order of the values as well as on the
    // seed.
    for (std::uint64_t i = 0; i < n; ++i) sum += kept[static_cast<std::size_t>(random() % n)];
    mean = sum / static_cast<double>(n);
  }
  std::sort(means.begin(), means.end());
  const double tail = (1 - confidence) / 2;
  const auto at = [&](double q) {
    // With 10000 resamples at 0.95 the places 249.975 and 9749.025 round to the indices 250 and
    // 9749.
    const double place = q * static_cast<double>(resamples - 1);
    return means[static_cast<std::size_t>(std::lround(place))];
  };
  return {at(tail), at(1 - tail)};
}

const char* interval_method_name(IntervalMethod method) {
  switch (method) {
    case IntervalMethod::kWilson:
      return "wilson";
    case IntervalMethod::kBootstrap:
      return "bootstrap";
    case IntervalMethod::kStudentT:
      break;
  }
  return "t";
}

std::optional<IntervalMethod> interval_method_named(const std::string& name) {
  // The names are spelt only in interval_method_name; a new enumerator has to join this list as
  // well to be found by name.
  for (IntervalMethod method : {IntervalMethod::kStudentT, IntervalMethod::kWilson, IntervalMethod::kBootstrap}) {
    if (name == interval_method_name(method)) return method;
  }
  return std::nullopt;
}

bool is_offered_confidence(double confidence) {
  return confidence == 0.9 || confidence == 0.95 || confidence == 0.99;
}

std::string IntervalChoice::percent_text() const {
  char text[32];
  // %g rounds to six significant digits and drops trailing zeros, so rounding noise from the
  // product does not reach the text.
  std::snprintf(text, sizeof text, "%g", confidence * 100);
  return text;
}

}  // namespace quillon::sweep
