/*
 * Reduces the values of one figure to mean, spread, extremes and a 95 % confidence interval of the
 * mean. summarise() takes its interval factor from student_t_975(), which searches for the
 * quantile by bisection over the tail probability, itself computed from the incomplete beta
 * function. The functions share no state.
 */
#include "tools/sweep/figure_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon::sweep {

namespace {

// Continued fraction of the incomplete beta function (modified Lentz).
double beta_continued_fraction(double a, double b, double x) {
  // Stands in for a denominator that comes out as zero, so that the next division stays finite.
  constexpr double kTiny = 1e-300;
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= 500; ++m) {
    const double m2 = 2.0 * m;
    // Each round applies two terms of the fraction, the even one here and the odd one below.
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    // Stops once a term no longer changes the product; 500 rounds are the upper bound.
    if (std::fabs(step - 1.0) < 1e-15) break;
  }
  return h;
}

// Regularised incomplete beta function I_x(a, b) for 0 <= x <= 1.
double regularised_beta(double a, double b, double x) {
  // The ends are answered directly, as the logarithms below are infinite there.
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  // The fraction converges quickly only below this point; above it the symmetry I_x(a, b) = 1 -
  // I_(1-x)(b, a) is used.
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_continued_fraction(a, b, x) / a;
  return 1.0 - front * beta_continued_fraction(b, a, 1.0 - x) / b;
}

// P(T > t) for t >= 0.
double student_t_upper_tail(double t, double degrees) {
  return 0.5 * regularised_beta(degrees / 2.0, 0.5, degrees / (degrees + t * t));
}

}  // namespace

// The two-sided 95 % factor, for degrees of 1 or more.
double student_t_975(std::size_t degrees) {
  const double nu = static_cast<double>(degrees);
  double low = 0.0;
  double high = 1000.0;  // beyond the quantile for every nu >= 1 (12.7 at nu = 1)
  // The tail shrinks as t grows, so halving works: 1000 falls below 1e-12 after about 50 rounds.
  for (int i = 0; i < 200 && high - low > 1e-12; ++i) {
    const double middle = 0.5 * (low + high);
    if (student_t_upper_tail(middle, nu) > 0.025) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return 0.5 * (low + high);
}

FigureSummary summarise(const std::vector<double>& values) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  FigureSummary summary;
  std::vector<double> kept;
  for (double v : values) {
    // NaN marks a missing value; it counts neither in the mean nor in samples.
    if (!std::isnan(v)) kept.push_back(v);
  }
  summary.samples = kept.size();
  if (kept.empty()) {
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
  // One value has no spread, and n - 1 below would be zero.
  if (kept.size() < 2) {
    summary.stddev = summary.ci95_low = summary.ci95_high = kNan;
    return summary;
  }
  double squares = 0;
  for (double v : kept) squares += (v - summary.mean) * (v - summary.mean);
  summary.stddev = std::sqrt(squares / (n - 1.0));
  // For 1, 2, 3 the mean is 2 and the deviation 1; with 2 degrees the factor is 4.303, so the half
  // width is 4.303 / 1.732 = 2.48.
  const double half_width = student_t_975(kept.size() - 1) * summary.stddev / std::sqrt(n);
  summary.ci95_low = summary.mean - half_width;
  summary.ci95_high = summary.mean + half_width;
  return summary;
}

}  // namespace quillon::sweep
