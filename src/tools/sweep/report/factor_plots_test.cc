// SPDX-License-Identifier: GPL-3.0-or-later
// The plots as a reader sees them, read back from the SVG: the ticks of a
// wide-ranging figure, panels that share a y range, categories as points
// alone, and the labels of the axes.
#include "tools/sweep/report/factor_plots.h"

#include <cmath>
#include <regex>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "tools/sweep/plan/experiment_file.h"

namespace quillon::sweep {
namespace {

// A plan of the grid acknowledged (y, n) x ber x mean_burst_bits, one run per
// condition, and summaries whose packet loss rate is `loss(condition)`.
struct Grid {
  Plan plan;
  // Grows in step with plan.conditions: entry i describes the condition at index i, whose number
  // is i + 1.
  std::vector<ConditionSummary> summaries;
};

// The nested loops give 2 x 3 x 2 = 12 conditions, y before n and each factor's values in rising
// order. The tests expect panels, ticks and legend entries in this same order, so changing a loop
// changes their expected lists.
Grid grid(double (*loss)(const std::string& acknowledged, double ber, double burst)) {
  Grid g;
  g.plan.factor_names = {"acknowledged", "channel", "ber", "mean_burst_bits"};
  const int figure = result_figure_index(g.plan, "packet_loss_rate");
  for (const char* acknowledged : {"y", "n"}) {
    for (const char* ber : {"0.0001", "0.001", "0.01"}) {
      for (const char* burst : {"1", "10"}) {
        Condition condition;
        // Read before the push_back, so numbering starts at 1; the summary below copies it to stay
        // tied to its condition.
        condition.number = static_cast<int>(g.plan.conditions.size()) + 1;
        // Matched to factor_names by position alone, so both lists must keep the same order. The
        // channel is the same in every condition and does not vary in the grid.
        condition.factors = {acknowledged, "gilbert-elliott", ber, burst};
        g.plan.conditions.push_back(condition);
        ConditionSummary summary;
        summary.condition = condition.number;
        // Every figure starts as the summary of no values, and only the packet loss rate is
        // replaced below. The vector must have its full length before that indexed write.
        summary.figures.resize(result_figure_names(g.plan).size(), summarise({}));
        const double mean = loss(acknowledged, std::stod(ber), std::stod(burst));
        // Twenty runs with an interval from 0.8 to 1.25 times the mean: a mean of 0.2 gives 0.16
        // to 0.25. The interval ends, not only the means, decide the ticks that the tests expect.
        // A mean of 0 collapses the interval to 0.
        summary.figures[static_cast<std::size_t>(figure)] = {20, mean, 0, mean, mean, mean * 0.8, mean * 1.25};
        g.summaries.push_back(summary);
      }
    }
  }
  return g;
}

// Means run from 0.01 * 0.0001 * 20 / 10 = 2e-6 (y, burst 10) to 0.01 * 20 / 1 = 0.2 (n, burst 1),
// wide enough for a log axis. Acknowledged mode shifts everything by two decades, which tells a
// shared y range from independent ones.
double wide_loss(const std::string& acknowledged, double ber, double burst) {
  return (acknowledged == "y" ? 0.01 : 1) * ber * 20 / burst;
}

// Returns the first capture group of each match in document order, so a pattern needs a group even
// when only the count matters; such callers put the whole pattern in parentheses. The regex is a
// named local because the iterators refer to it while they run.
std::vector<std::string> all_of(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

// The SVG text of each panel.
std::vector<std::string> panels_of(const std::string& svg) {
  std::vector<std::string> panels;
  for (std::size_t at = svg.find("<g class=\"panel\">"); at != std::string::npos;) {
    // Searching from at + 1 skips the tag just found, without which the loop would stay on one
    // panel. The last piece runs to the end of the SVG, so it also holds whatever follows the last
    // panel.
    const std::size_t next = svg.find("<g class=\"panel\">", at + 1);
    panels.push_back(svg.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return panels;
}

// The labels come back in the order they stand in the SVG, which the tests expect to be from the
// bottom of the axis upwards.
std::vector<std::string> y_ticks(const std::string& panel) {
  return all_of(panel, "<text class=\"y-tick\"[^>]*>([^<]*)</text>");
}

DrawnPlot drawn(const Grid& g, const PlotChoice& choice) {
  DrawnPlot plot;
  std::string note;
  // EXPECT rather than ASSERT, since a gtest ASSERT can only return from a void function. After a
  // failure the caller goes on with whatever plot holds, and the note is shown as the reason.
  EXPECT_TRUE(draw_plot(g.plan, g.summaries, choice, &plot, &note)) << note;
  return plot;
}

TEST(FactorPlotsTest, AWideFigureHasDecadeTicksSharedByItsPanels) {
  const DrawnPlot plot = drawn(grid(wide_loss), PlotChoice{});
  const auto panels = panels_of(plot.svg);
  // Stops the test before panels[0] and panels[1] are indexed on a shorter list.
  ASSERT_EQ(panels.size(), 2u);  // acknowledged y and n
  const auto ticks = y_ticks(panels[0]);
  // From the lowest interval end (1.6e-6) to the highest (0.25), a tick per decade.
  EXPECT_EQ(ticks, (std::vector<std::string>{"1e-6", "1e-5", "1e-4", "1e-3", "1e-2", "1e-1", "1e0"}));
  // The y panel's own values end at 0.0025, so ticks up to 1e0 in both panels show that the range
  // was taken over the two together.
  EXPECT_EQ(y_ticks(panels[1]), ticks);
  for (const auto& panel : panels) {
    EXPECT_EQ(all_of(panel, "<text class=\"x-label\"[^>]*>([^<]*)<"), std::vector<std::string>{"bit error rate"});
    EXPECT_EQ(all_of(panel, "<text class=\"y-label\"[^>]*>([^<]*)<"), std::vector<std::string>{"packet loss rate"});
    EXPECT_EQ(all_of(panel, "<text class=\"x-tick\"[^>]*>([^<]*)<"), (std::vector<std::string>{"1e-4", "1e-3", "1e-2"}));
    EXPECT_EQ(all_of(panel, "(<polyline class=\"line\")").size(), 2u);  // one per mean burst length
  }
  // Searched in the whole SVG, not per panel: a single title is expected for the figure.
  EXPECT_EQ(all_of(plot.svg, "<text class=\"legend-title\"[^>]*>([^<]*)<"),
            std::vector<std::string>{"mean burst length (bits)"});
  EXPECT_EQ(all_of(plot.svg, "<text class=\"legend-entry\"[^>]*>([^<]*)<"), (std::vector<std::string>{"1", "10"}));
  EXPECT_EQ(all_of(plot.svg, "<text class=\"panel-title\"[^>]*>([^<]*)<"),
            (std::vector<std::string>{"acknowledged mode: y", "acknowledged mode: n"}));
  EXPECT_NE(plot.caption.find("n = 20 per point"), std::string::npos) << plot.caption;
  EXPECT_NE(plot.caption.find("The y axis is logarithmic"), std::string::npos) << plot.caption;
  EXPECT_NE(plot.caption.find("The panels share the y range."), std::string::npos) << plot.caption;
}

// With the same data, the y panel's interval ends run from 1.6e-6 to 0.0025, giving decades 1e-6
// to 1e-2. Those of the n panel run from 1.6e-4 to 0.25, giving 1e-4 to 1e0.
TEST(FactorPlotsTest, IndependentYGivesEachPanelItsOwnRange) {
  PlotChoice choice;
  choice.independent_y = true;
  const auto panels = panels_of(drawn(grid(wide_loss), choice).svg);
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(y_ticks(panels[0]), (std::vector<std::string>{"1e-6", "1e-5", "1e-4", "1e-3", "1e-2"}));
  EXPECT_EQ(y_ticks(panels[1]), (std::vector<std::string>{"1e-4", "1e-3", "1e-2", "1e-1", "1e0"}));
}

TEST(FactorPlotsTest, ACategoricalXIsPointsWithoutJoiningLines) {
  PlotChoice choice;
  choice.x = "acknowledged";
  choice.by = "mean_burst_bits";
  // The loss ignores the bit error rate, yet each of the 12 conditions must keep its own marker
  // and error bar. Interval ends run from 0.02 * 0.8 = 0.016 to 0.4 * 1.25 = 0.5, a ratio of about
  // 31, which is too narrow for a log axis.
  const DrawnPlot plot = drawn(grid([](const std::string& a, double, double burst) { return (a == "y" ? 0.2 : 0.4) / burst; }), choice);
  EXPECT_EQ(all_of(plot.svg, "(<polyline)").size(), 0u);
  EXPECT_EQ(all_of(plot.svg, "(class=\"marker\")").size(), 12u + 2u);  // every condition, and the legend's
  EXPECT_EQ(all_of(plot.svg, "(class=\"error-bar\")").size(), 12u);
  EXPECT_EQ(all_of(panels_of(plot.svg)[0], "<text class=\"x-tick\"[^>]*>([^<]*)<"), (std::vector<std::string>{"y", "n"}));
  // Less than two decades: a linear axis from 0 with plain ticks.
  EXPECT_EQ(y_ticks(panels_of(plot.svg)[0]), (std::vector<std::string>{"0", "0.1", "0.2", "0.3", "0.4", "0.5"}));
  EXPECT_NE(plot.caption.find("points are not joined"), std::string::npos) << plot.caption;
}

TEST(FactorPlotsTest, ZerosSitOnTheFloorOfALogAxis) {
  // The y panel holds nothing but zeros, so its decades come from the shared range: the n
  // intervals run from 8e-4 to 0.125, hence 1e-4 to 1e0, with the "0" tick of the floor in front.
  const DrawnPlot plot = drawn(grid([](const std::string& a, double ber, double) { return a == "y" ? 0 : ber * 10; }),
                               PlotChoice{});
  EXPECT_EQ(y_ticks(panels_of(plot.svg)[0]), (std::vector<std::string>{"0", "1e-4", "1e-3", "1e-2", "1e-1", "1e0"}));
  EXPECT_NE(plot.svg.find("class=\"floor-break\""), std::string::npos);
  EXPECT_NE(plot.caption.find("values of 0"), std::string::npos) << plot.caption;
}

// The first two choices draw the same figure, so the second needs its x axis in the name to stay
// distinct. The third differs by its figure already and gets no suffix.
TEST(FactorPlotsTest, PlotFilesAreNamedByFigureAndThenByAxes) {
  const Grid g = grid(wide_loss);
  std::vector<PlotChoice> choices(3);
  choices[1].x = "mean_burst_bits";
  choices[2].y = "frame_error_rate";
  std::vector<DrawnPlot> plots;
  for (const auto& choice : choices) plots.push_back(drawn(g, choice));
  // Naming comes after all the drawing because it looks at the whole set; plots and choices
  // correspond by index.
  name_plots(g.plan, choices, &plots);
  EXPECT_EQ(plots[0].name, "plot-packet_loss_rate");
  EXPECT_EQ(plots[1].name, "plot-packet_loss_rate-mean_burst_bits");
  EXPECT_EQ(plots[2].name, "plot-frame_error_rate");
}

TEST(FactorPlotsTest, PlotChoicesOnTheCommandLineAndInTheExperimentFile) {
  PlotChoice plot;
  std::string error;
  ASSERT_TRUE(parse_plot_choice("y=mean_delay_ms,x=ber,independent-y", &plot, &error)) << error;
  EXPECT_EQ(plot.y, "mean_delay_ms");
  EXPECT_EQ(plot.x, "ber");
  EXPECT_TRUE(plot.independent_y);
  // A key without a value and an unknown word are both refused. The same plot object is written to
  // the file below and must still read back with x = ber and independent_y, so these failures must
  // leave those fields alone.
  EXPECT_FALSE(parse_plot_choice("y=", &plot, &error));
  EXPECT_FALSE(parse_plot_choice("shared-y", &plot, &error));

  quillon::testing::ScratchDir dir;
  dir.write("params.txt", "");
  Experiment written;
  written.parameter_file = dir.path_of("params.txt");
  // The second, default choice checks that a plot with nothing set comes back from the file as
  // packet loss rate.
  written.plots = {plot, PlotChoice{}};
  dir.write("e.toml", experiment_file_text(written));
  Experiment read;
  ASSERT_TRUE(read_experiment_file(dir.path_of("e.toml"), &read, &error)) << error;
  ASSERT_EQ(read.plots.size(), 2u);
  EXPECT_TRUE(read.plots[0].independent_y);
  EXPECT_EQ(read.plots[0].x, "ber");
  EXPECT_EQ(read.plots[1].y, "packet_loss_rate");
  // The quoted "yes" is a TOML string, not a boolean, and must be refused rather than converted.
  // The message counts plots from 0.
  dir.write("bad.toml", "parameters = \"params.txt\"\n[[plot]]\ny = \"packet_loss_rate\"\nindependent_y = \"yes\"\n");
  EXPECT_FALSE(read_experiment_file(dir.path_of("bad.toml"), &read, &error));
  EXPECT_NE(error.find("plot[0].independent_y must be true or false"), std::string::npos) << error;
}

}  // namespace
}  // namespace quillon::sweep
