// SPDX-License-Identifier: GPL-3.0-or-later
// Draws a figure of the sweep as a standalone SVG picture: one or more panels
// in a grid, each with points (a mean and its interval as a capped bar) in
// series told apart by colour (a palette safe for colour blindness) and by
// marker shape, and one legend below. A numeric x axis joins a series' points
// by a line; a categorical one draws the points alone, side by side.
//
// The picture is a function of the figure alone (no date, no random ids), so
// the same results give the same bytes. Elements carry classes ("panel",
// "y-tick", "x-label", "line", ...) that style sheets and tests may use.
#ifndef QUILLON_TOOLS_SWEEP_REPORT_SVG_PLOT_H_
#define QUILLON_TOOLS_SWEEP_REPORT_SVG_PLOT_H_

#include <string>
#include <vector>

namespace quillon::sweep {

struct PlotPoint {
  std::size_t x = 0;  // index into PlotFigure::x_values
  double mean = 0;
  double low = 0;   // the interval's ends; nan when there is none
  double high = 0;
};

struct PlotSeries {
  std::size_t legend = 0;  // index into PlotFigure::legend: its colour and marker
  std::vector<PlotPoint> points;  // in x order
};

struct PlotPanel {
  std::string title;  // empty when the figure has one panel
  std::vector<PlotSeries> series;
};

struct PlotFigure {
  std::string title;
  std::string x_label;
  std::string y_label;
  std::string legend_title;         // empty: no legend
  std::vector<std::string> legend;  // one entry per series kind
  std::vector<std::string> x_values;      // the x factor's values, in plan order
  std::vector<std::string> x_labels;      // as the tick labels show them
  bool categorical_x = false;
  bool y_from_zero = true;  // a linear y axis starts at 0
  bool shared_y = true;     // every panel the same y range
  std::vector<PlotPanel> panels;
};

// What the axes of the drawn figure came out as, for its caption.
struct PlotScales {
  bool x_log = false;
  bool y_log = false;
  bool zero_floor = false;  // some y value sits on the floor of a log axis
};

std::string svg_of(const PlotFigure& figure, PlotScales* scales = nullptr);

// The text with &, <, > and quotes written as entities.
std::string xml_escaped(const std::string& text);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_SVG_PLOT_H_
