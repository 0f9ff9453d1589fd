// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/plot_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillon::sweep {

namespace {

// Chooses an axis for a set of values, places values on it and writes numbers for its ticks.
// choose_axis drops what is not finite, then hands the rest to log_axis or linear_axis, which
// round the range outwards to whole decades or whole steps and label each tick. The shortest text
// for a number is found by trial: print with growing precision until reading the text back gives
// the same double. No state is kept between calls.
constexpr int kMostDecimals = 12;

// The format must take an int precision and then a double. Longer text would be cut at 63
// characters; callers use fixed form only below a million, where 12 decimals fit easily.
std::string printed(const char* format, int precision, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, precision, value);
  return text;
}

double read_back(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// "1.5e-04" as "1.5e-4", "2e+06" as "2e6".
std::string tidy_exponent(const std::string& text) {
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  const bool negative = !exponent.empty() && exponent[0] == '-';
  // The sign comes off first so that the loop can reach the leading zeros; a minus is put back at
  // the end, a plus is dropped. "1.5e-04" goes through "04" to "4" and becomes "1.5e-4".
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

// The fewest digits after the mantissa's point that give `value` exactly in
// scientific form, and after the point in fixed form.
int mantissa_digits(double value, int most) {
  // For 2.5e6, p = 0 prints 2e+06, which reads back as another number, and p = 1 prints 2.5e+06,
  // which matches, so the result is 1. `most` is the fallback and is not itself tried.
  for (int p = 0; p < most; ++p) {
    if (read_back(printed("%.*e", p, value)) == value) return p;
  }
  return most;
}

int fixed_decimals(double value, int most) {
  for (int d = 0; d < most; ++d) {
    if (read_back(printed("%.*f", d, value)) == value) return d;
  }
  return most;
}

double power_of_ten(int exponent) { return std::pow(10.0, exponent); }

std::vector<double> finite_values(const std::vector<double>& values) {
  std::vector<double> kept;
  for (double v : values) {
    if (std::isfinite(v)) kept.push_back(v);
  }
  return kept;
}

// Needs at least one value above zero, otherwise low stays infinite and the decades below cannot
// be computed. choose_axis ensures this through spans_two_decades.
Axis log_axis(const std::vector<double>& values) {
  Axis axis;
  axis.log = true;
  double low = INFINITY;
  double high = 0;
  for (double v : values) {
    if (v > 0) {
      low = std::min(low, v);
      high = std::max(high, v);
    } else {
      axis.zero_floor = true;
    }
  }
  // The 1e-9 absorbs rounding in log10, so that an exact power of ten does not gain an extra
  // decade. Values from 1.6e-6 to 0.25 give first = -6 and last = 0.
  const int first = static_cast<int>(std::floor(std::log10(low) + 1e-9));
  const int last = static_cast<int>(std::ceil(std::log10(high) - 1e-9));
  axis.low = power_of_ten(first);
  axis.high = power_of_ten(last);
  const bool plain = first >= 0 && last <= 5;
  // Beyond ten decades only every second one gets a tick: -12 to 0 is labelled at -12, -10 and so
  // on.
  const int every = (last - first) > 10 ? 2 : 1;
  if (axis.zero_floor) axis.ticks.push_back({0, "0"});
  for (int k = first; k <= last; k += every) {
    axis.ticks.push_back({power_of_ten(k), plain ? plain_number(power_of_ten(k)) : "1e" + std::to_string(k)});
  }
  return axis;
}

Axis linear_axis(const std::vector<double>& values, bool from_zero) {
  Axis axis;
  double low = INFINITY;
  double high = -INFINITY;
  for (double v : values) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // Without values the limits are still infinite. Setting both to 0 lets the padding below make
  // the range 0 to 1.
  if (values.empty()) low = high = 0;
  if (from_zero && low >= 0) low = 0;
  if (high == low) {
    // A range of no width would make the step zero and position() divide by zero. Values of 30
    // alone, not from zero, widen to 27 to 33.
    const double pad = high == 0 ? 1 : std::fabs(high) * 0.1;
    high += pad;
    if (!(from_zero && low == 0)) low -= pad;
  }
  const double raw = (high - low) / 5;
  const double magnitude = power_of_ten(static_cast<int>(std::floor(std::log10(raw))));
  const double residual = raw / magnitude;
  // Rounds a fifth of the range up to 1, 2, 5 or 10 times a power of ten. For 30.2 to 34.7, raw is
  // 0.9, magnitude 0.1 and residual 9, so the step is 1 and the ticks run from 30 to 35.
  const double step = magnitude * (residual <= 1 ? 1 : residual <= 2 ? 2 : residual <= 5 ? 5 : 10);
  const auto first = static_cast<long long>(std::floor(low / step + 1e-9));
  const auto last = static_cast<long long>(std::ceil(high / step - 1e-9));
  axis.low = static_cast<double>(first) * step;
  axis.high = static_cast<double>(last) * step;
  for (long long i = first; i <= last; ++i) {
    // Multiplying a whole index avoids the error that repeated adding would build up; plain_number
    // rounds off what is left, as in 3 * 0.1.
    const double value = static_cast<double>(i) * step;
    axis.ticks.push_back({value, plain_number(value)});
  }
  return axis;
}

}  // namespace

// With a floor share of 0.1 on a log axis from 1e-3 to 1 that has a zero floor, 0 lies at 0, 1e-3
// at 0.1 and 0.1 at 0.1 + 0.9 * 2/3 = 0.7. A linear axis ignores the share.
double Axis::position(double value, double floor_share) const {
  if (!log) return (value - low) / (high - low);
  const double share = zero_floor ? floor_share : 0;
  if (!(value > 0)) return 0;
  return share + (1 - share) * (std::log10(value) - std::log10(low)) / (std::log10(high) - std::log10(low));
}

// from_chars takes no leading space or plus sign and ignores the locale. *value can change even
// when the result is false: "64x" stores 64 and fails for the text left over.
bool parse_number(const std::string& text, double* value) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, *value);
  return failure == std::errc() && stop == end && std::isfinite(*value);
}

bool spans_two_decades(const std::vector<double>& values) {
  double low = INFINITY;
  double high = 0;
  for (double v : values) {
    if (!(v > 0)) return false;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // The small tolerance lets a ratio that should be exactly 100 pass when division lands just
  // below it.
  return !values.empty() && high / low >= 100 * (1 - 1e-12);
}

Axis choose_axis(const std::vector<double>& values, bool from_zero, bool allow_log) {
  const std::vector<double> kept = finite_values(values);
  std::vector<double> positive;
  for (double v : kept) {
    if (v > 0) positive.push_back(v);
  }
  // The test sees only the positive values, but log_axis gets all the finite ones, so that zeros
  // and negatives switch on its floor.
  if (allow_log && spans_two_decades(positive)) return log_axis(kept);
  return linear_axis(kept, from_zero);
}

std::string plain_number(double value, int digits) {
  if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : printed("%.*g", 6, value);
  // Rounding comes before the exponent is taken: 999999.7 at 6 digits becomes 1e6 and is written
  // in scientific form. It also turns 0.1 + 0.2 into 0.3.
  const double rounded = read_back(printed("%.*g", digits, value));
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(rounded)) + 1e-12));
  if (exponent < -3 || exponent >= 6) {
    return tidy_exponent(printed("%.*e", mantissa_digits(rounded, digits - 1), rounded));
  }
  return printed("%.*f", fixed_decimals(rounded, kMostDecimals), rounded);
}

std::vector<std::string> uniform_labels(const std::vector<std::string>& values) {
  std::vector<double> numbers(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!parse_number(values[i], &numbers[i])) return values;
  }
  // Zeros are left out of smallest, since a 0 alone is no reason for scientific form; with nothing
  // but zeros it stays infinite.
  double smallest = INFINITY;
  double largest = 0;
  bool all_positive = true;
  for (double v : numbers) {
    if (v != 0) smallest = std::min(smallest, std::fabs(v));
    largest = std::max(largest, std::fabs(v));
    all_positive = all_positive && v > 0;
  }
  const bool scientific =
      smallest < 1e-3 || largest >= 1e6 || (all_positive && numbers.size() > 1 && largest / smallest >= 1000);
  int precision = 0;
  for (double v : numbers) {
    // The value that needs the most digits sets the precision for all: 0.5 needs one decimal and
    // 0.25 two, so they print as 0.50 and 0.25.
    precision = std::max(precision, scientific ? mantissa_digits(v, 6) : fixed_decimals(v, 6));
  }
  std::vector<std::string> labels;
  for (double v : numbers) {
    labels.push_back(scientific ? (v == 0 ? "0" : tidy_exponent(printed("%.*e", precision, v)))
                                : printed("%.*f", precision, v));
  }
  return labels;
}

}  // namespace quillon::sweep
