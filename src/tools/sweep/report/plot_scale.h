// SPDX-License-Identifier: GPL-3.0-or-later
// The axes of the sweep's plots: whether a set of values gets a linear or a
// logarithmic scale, the range shown and its ticks, and numbers written as a
// reader of a paper expects them (no trailing zeros, plain scientific form,
// one format for all the values of one factor).
#ifndef QUILLON_TOOLS_SWEEP_REPORT_PLOT_SCALE_H_
#define QUILLON_TOOLS_SWEEP_REPORT_PLOT_SCALE_H_

#include <string>
#include <vector>

namespace quillon::sweep {

struct Tick {
  double value = 0;
  std::string label;
};

// One axis. A logarithmic axis runs from one power of ten to another; values
// at or below zero are drawn on a floor of their own below `low`, labelled "0".
struct Axis {
  bool log = false;
  bool zero_floor = false;  // log only: some value is at or below zero
  double low = 0;
  double high = 1;
  std::vector<Tick> ticks;

  // Where `value` lies on the axis, from 0 (low, or the floor) to 1 (high);
  // outside [0, 1] when it lies outside the range. `floor_share` is the part
  // of the axis's length that the zero floor takes.
  double position(double value, double floor_share = 0) const;
};

// The axis for the values (nan left out). Logarithmic when `allow_log` and
// the values above zero span two decades or more; otherwise linear, from 0
// when `from_zero` and no value is negative.
Axis choose_axis(const std::vector<double>& values, bool from_zero, bool allow_log);

// Whether the values are all above zero and span two decades or more.
bool spans_two_decades(const std::vector<double>& values);

// A number in its shortest plain form with at most `digits` significant
// digits: "0.25", "100", "1e-4", "2.5e+06" is "2.5e6".
std::string plain_number(double value, int digits = 6);

// The values of one factor written in one format: all in scientific form
// ("1e-4", "5e-4") when they are numbers spanning three decades or more or
// below 0.001, else all with the same number of decimals ("0.50", "0.25");
// texts that are not all numbers come back as they are.
std::vector<std::string> uniform_labels(const std::vector<std::string>& values);

// Reads a whole text as a finite number.
bool parse_number(const std::string& text, double* value);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_PLOT_SCALE_H_
