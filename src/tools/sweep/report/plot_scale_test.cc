// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/plot_scale.h"

#include <cmath>

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

// Checks axis choice, tick labels and number formats through tables of input and expected text.
// labels_of reduces an axis to its labels, so a row can state a whole axis as a list of strings.
// Positions on a log axis with a zero floor are checked separately, by value.
std::vector<std::string> labels_of(const Axis& axis) {
  std::vector<std::string> labels;
  for (const Tick& tick : axis.ticks) labels.push_back(tick.label);
  return labels;
}

// `log` is the kind of axis expected when a log scale is allowed, not an input.
struct AxisCase {
  const char* name;
  std::vector<double> values;
  bool from_zero;
  bool log;
  std::vector<std::string> labels;
};

TEST(PlotScaleTest, AxesAndTheirTicks) {
  // Goes into the zero-floor row, where it must add neither a tick nor a change of range.
  const double nan = std::nan("");
  const AxisCase cases[] = {
      {"two decades or more: log, decade ticks", {2e-4, 3e-3, 0.04}, true, true, {"1e-4", "1e-3", "1e-2", "1e-1"}},
      {"zeros sit on a floor below the decades", {0, 1e-3, 0.2, nan}, true, true, {"0", "1e-3", "1e-2", "1e-1", "1e0"}},
      {"whole powers above one read plainly", {1, 10, 100}, false, true, {"1", "10", "100"}},
      {"less than two decades: linear from 0, no float noise", {0.1, 0.3, 0.5}, true, false,
       {"0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
      {"a figure not from 0 keeps its range", {30.2, 34.7}, false, false, {"30", "31", "32", "33", "34", "35"}},
      {"a rate that is 0 everywhere", {0, 0}, true, false, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {"nothing to show", {}, true, false, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Axis axis = choose_axis(c.values, c.from_zero, true);
    EXPECT_EQ(axis.log, c.log);
    EXPECT_EQ(labels_of(axis), c.labels);
    // Forbidding a log scale must win even for the rows that otherwise get one.
    EXPECT_FALSE(choose_axis(c.values, c.from_zero, false).log);
  }
  // Every value lies inside its axis, the zero floor at the bottom.
  const Axis floor = choose_axis({0, 1e-3, 0.2}, true, true);
  // Exact comparison works here because position() returns a literal 0 for the floor; the
  // positions below go through logarithms and need a tolerance.
  EXPECT_EQ(floor.position(0, 0.1), 0);
  EXPECT_NEAR(floor.position(1e-3, 0.1), 0.1, 1e-12);
  EXPECT_NEAR(floor.position(1, 0.1), 1, 1e-12);
}

TEST(PlotScaleTest, NumbersWithoutTrailingZeros) {
  // 0.1 + 0.2 is stored slightly above 0.3, so it checks the rounding to six digits. 1e-4 and
  // 2.5e6 lie on either side of the range written in fixed form.
  const std::pair<double, const char*> cases[] = {
      {0.25, "0.25"}, {100, "100"}, {1e-4, "1e-4"}, {2.5e6, "2.5e6"}, {0.1 + 0.2, "0.3"}, {-0.5, "-0.5"}, {0, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(plain_number(value), text) << value;
}

TEST(PlotScaleTest, OneFormatPerFactor) {
  using Labels = std::vector<std::string>;
  // The second row shows the shared precision: 2.5e-4 needs one digit, so 0.001 becomes 1.0e-3. In
  // the last row a single text that is not a number keeps "64" untouched too.
  const std::pair<Labels, Labels> cases[] = {
      {{"0.0001", "0.001", "0.01"}, {"1e-4", "1e-3", "1e-2"}},
      {{"0.00025", "0.001"}, {"2.5e-4", "1.0e-3"}},
      {{"0.5", "0.25"}, {"0.50", "0.25"}},
      {{"1", "10", "100"}, {"1", "10", "100"}},
      {{"y", "n"}, {"y", "n"}},
      {{"64", "x"}, {"64", "x"}},
  };
  for (const auto& [values, labels] : cases) EXPECT_EQ(uniform_labels(values), labels) << values.front();
}

}  // namespace
}  // namespace quillon::sweep
