// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/sweep/report/plot_scale.h"

namespace quillon::sweep {

namespace {

// Builds the SVG text of a figure by joining fragments, each already in picture coordinates, so
// the order of joining is the order of painting and later parts cover earlier ones. svg_of first
// settles what the panels have in common: the grid, one x scale, and a y axis over the values of
// all panels. For each panel it then adds the frame and ticks, then the series, and after the last
// panel the legend. Data values become heights through y_of alone, so ticks, markers and bars
// agree. The legend's height is reckoned before its text is made, so both calculations must break
// rows alike.
struct Box {
  double left, right, top, bottom;  // the plotting area
};

// Sizes in SVG user units (pixels at 100 %), chosen so that a panel printed
// a third of a page wide keeps 7 pt text and 1 pt bars.
constexpr double kPanelWidth = 380;
constexpr double kPanelHeight = 300;
// The plotting area's distances from the edges of its panel.
constexpr Box kPlotMargins{70, 16, 30, 52};
// A strip above the first row of panels for the figure's title; the panels start below it.
constexpr double kTitleHeight = 28;
constexpr double kLegendRowHeight = 26;
constexpr double kLegendEntryWidth = 150;
// The share of the plotting area's height kept at the bottom of a log axis for values of zero. The
// area is 300 - 30 - 52 = 218 high, so the floor takes 21.8 and the dashed break, at half of it,
// lies 10.9 above the bottom edge.
constexpr double kZeroFloorShare = 0.1;
constexpr double kMarkerRadius = 4.5;
constexpr double kCapHalfWidth = 5;

// Okabe and Ito's palette, which readers with any common colour vision tell
// apart; yellow last, as it is faint on white.
constexpr const char* kColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                    "#E69F00", "#56B4E9", "#000000", "#F0E442"};
constexpr std::size_t kColourCount = sizeof kColours / sizeof kColours[0];
// Seven shapes against eight colours: with no common divisor, a pair of colour and shape comes
// back only after 56 entries. Entry 7 has the last colour with shape 0, entry 8 the first colour
// with shape 1. Keep this equal to the number of cases in marker().
constexpr std::size_t kShapeCount = 7;

// A coordinate with one decimal. A small negative such as -0.04 would print as "-0.0", so it is
// written as "0.0" and equal positions give equal text.
std::string n(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return std::string(text) == "-0.0" ? "0.0" : text;
}

// A size in whole units, rounded up, as HTML's width and height take it.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::ceil(value))); }

const char* colour_of(std::size_t legend) { return kColours[legend % kColourCount]; }

// A marker of shape `legend` mod 7 centred on (x, y).
std::string marker(std::size_t legend, double x, double y) {
  const std::string colour = colour_of(legend);
  const double r = kMarkerRadius;
  // Both endings start with the quote that closes an attribute, so each shape below must leave its
  // last attribute value open. The crosses take `open`, as they consist of strokes with no area to
  // fill.
  const std::string filled = "\" fill=\"" + colour + "\" stroke=\"" + colour + "\" stroke-width=\"1\"/>";
  const std::string open = "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"/>";
  switch (legend % kShapeCount) {
    case 0:
      return "<circle class=\"marker\" cx=\"" + n(x) + "\" cy=\"" + n(y) + "\" r=\"" + n(r) + filled;
    case 1:
      return "<rect class=\"marker\" x=\"" + n(x - r) + "\" y=\"" + n(y - r) + "\" width=\"" + n(2 * r) +
             "\" height=\"" + n(2 * r) + filled;
    // SVG's y grows downwards: subtracting from y moves up, so this triangle points up and the one
    // of case 4 points down.
    case 2:
      return "<path class=\"marker\" d=\"M" + n(x) + " " + n(y - 1.2 * r) + "L" + n(x + 1.1 * r) + " " +
             n(y + 0.8 * r) + "L" + n(x - 1.1 * r) + " " + n(y + 0.8 * r) + "Z" + filled;
    case 3:
      return "<path class=\"marker\" d=\"M" + n(x) + " " + n(y - 1.3 * r) + "L" + n(x + 1.1 * r) + " " + n(y) +
             "L" + n(x) + " " + n(y + 1.3 * r) + "L" + n(x - 1.1 * r) + " " + n(y) + "Z" + filled;
    case 4:
      return "<path class=\"marker\" d=\"M" + n(x) + " " + n(y + 1.2 * r) + "L" + n(x + 1.1 * r) + " " +
             n(y - 0.8 * r) + "L" + n(x - 1.1 * r) + " " + n(y - 0.8 * r) + "Z" + filled;
    case 5:
      return "<path class=\"marker\" d=\"M" + n(x - r) + " " + n(y - r) + "L" + n(x + r) + " " + n(y + r) + "M" +
             n(x - r) + " " + n(y + r) + "L" + n(x + r) + " " + n(y - r) + open;
    default:
      return "<path class=\"marker\" d=\"M" + n(x - 1.2 * r) + " " + n(y) + "L" + n(x + 1.2 * r) + " " + n(y) +
             "M" + n(x) + " " + n(y - 1.2 * r) + "L" + n(x) + " " + n(y + 1.2 * r) + open;
  }
}

// Where the x values lie, from 0 to 1 across the area.
struct XScale {
  bool categorical = true;
  // Set only when the scale is numeric; a categorical one places its ticks from `positions`.
  Axis axis;
  std::vector<double> positions;  // per x value
  double dodge = 0;               // between the series of a category
};

// Settles whether x is categorical or numeric and places each x value. A single value that does
// not parse as a number makes the whole axis categorical, even if the figure did not ask for it.
XScale x_scale(const PlotFigure& figure, std::size_t series_count) {
  XScale scale;
  const std::size_t count = figure.x_values.size();
  std::vector<double> numbers(count);
  scale.categorical = figure.categorical_x;
  for (std::size_t i = 0; i < count && !scale.categorical; ++i) {
    scale.categorical = !parse_number(figure.x_values[i], &numbers[i]);
  }
  if (scale.categorical) {
    // The middle of each of `count` equal slots: four values lie at 0.125, 0.375, 0.625 and 0.875.
    for (std::size_t i = 0; i < count; ++i) scale.positions.push_back((i + 0.5) / static_cast<double>(count));
    const double width = 1 / static_cast<double>(std::max<std::size_t>(count, 1));
    // Neighbouring series stand 15 % of a slot apart, or less when there are many, so that
    // together they stay within 70 % of the slot and clear of the next category. With 3 series the
    // step is 0.15 of the slot, with 10 it is 0.07.
    scale.dodge = width * std::min(0.15, 0.7 / static_cast<double>(std::max<std::size_t>(series_count, 1)));
    return scale;
  }
  scale.axis = choose_axis(numbers, false, true);
  const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
  // The points a little inside the frame, not on its edges.
  if (scale.axis.log) {
    // On a log axis equal margins are equal factors: values from 1 to 100 give a range from about
    // 0.71 to 140.
    scale.axis.low = *low / 1.4;
    scale.axis.high = *high * 1.4;
  } else if (*high > *low) {
    // Six per cent of the span on each side: values from 0 to 10 give -0.6 to 10.6. When all
    // values are equal there is no span, and the range from choose_axis stays.
    scale.axis.low = *low - 0.06 * (*high - *low);
    scale.axis.high = *high + 0.06 * (*high - *low);
  }
  auto outside = [&](const Tick& t) { return t.value < scale.axis.low || t.value > scale.axis.high; };
  // The ticks were chosen before the range was changed above. axes_text draws x ticks without
  // clamping, so one outside the new range would land beyond the frame.
  scale.axis.ticks.erase(std::remove_if(scale.axis.ticks.begin(), scale.axis.ticks.end(), outside),
                         scale.axis.ticks.end());
  // Taken once the range is final, so that the points and the ticks, which axes_text places with
  // the same axis, line up.
  for (double v : numbers) scale.positions.push_back(scale.axis.position(v));
  return scale;
}

// Appends what the y axis has to cover: each mean, and those ends of its interval that are finite.
// It adds to `values` without clearing, so svg_of can gather several panels into one list.
void add_values(const PlotPanel& panel, bool from_zero, std::vector<double>* values) {
  for (const auto& series : panel.series) {
    for (const auto& p : series.points) {
      values->push_back(p.mean);
      // On an axis from zero an interval that reaches below 0 counts as reaching 0: a low of -0.3
      // goes in as 0 and does not pull the range down.
      if (std::isfinite(p.low)) values->push_back(from_zero ? std::max(p.low, 0.0) : p.low);
      if (std::isfinite(p.high)) values->push_back(p.high);
    }
  }
}

// Maps a value to a height in the picture, 0 being the bottom edge and 1 the top. Values beyond
// the axis are clamped to the nearer edge, so nothing leaves the frame. In the first row the box
// runs from 58 to 276, so a position of 0.25 gives 276 - 54.5 = 221.5.
double y_of(const Axis& axis, const Box& box, double value) {
  const double at = std::clamp(axis.position(value, kZeroFloorShare), 0.0, 1.0);
  return box.bottom - at * (box.bottom - box.top);
}

// The frame, grid, ticks and axis titles of one panel. svg_of adds this before the series so that
// the grid lies beneath the data.
std::string axes_text(const PlotFigure& figure, const XScale& xs, const Axis& ya, const Box& box) {
  std::string text = "<rect class=\"frame\" x=\"" + n(box.left) + "\" y=\"" + n(box.top) + "\" width=\"" +
                     n(box.right - box.left) + "\" height=\"" + n(box.bottom - box.top) +
                     "\" fill=\"none\" stroke=\"#444\" stroke-width=\"1\"/>\n";
  for (const Tick& tick : ya.ticks) {
    const double y = y_of(ya, box, tick.value);
    text += "<line class=\"grid\" x1=\"" + n(box.left) + "\" x2=\"" + n(box.right) + "\" y1=\"" + n(y) +
            "\" y2=\"" + n(y) + "\" stroke=\"#ddd\" stroke-width=\"1\"/>\n<text class=\"y-tick\" x=\"" +
            n(box.left - 6) + "\" y=\"" + n(y + 4) + "\" text-anchor=\"end\">" + xml_escaped(tick.label) +
            "</text>\n";
  }
  if (ya.zero_floor) {
    // The break between the floor of zeros and the first decade.
    const double y = box.bottom - 0.5 * kZeroFloorShare * (box.bottom - box.top);
    text += "<line class=\"floor-break\" x1=\"" + n(box.left) + "\" x2=\"" + n(box.right) + "\" y1=\"" + n(y) +
            "\" y2=\"" + n(y) + "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n";
  }
  const double width = box.right - box.left;
  // `at` is a share of the area's width, the same unit as XScale::positions.
  auto x_tick = [&](double at, const std::string& label) {
    const double x = box.left + at * width;
    return "<line x1=\"" + n(x) + "\" x2=\"" + n(x) + "\" y1=\"" + n(box.bottom) + "\" y2=\"" + n(box.bottom + 5) +
           "\" stroke=\"#444\"/>\n<text class=\"x-tick\" x=\"" + n(x) + "\" y=\"" + n(box.bottom + 18) +
           "\" text-anchor=\"middle\">" + xml_escaped(label) + "</text>\n";
  };
  if (xs.categorical) {
    // Labels are looked up by the index of the x value, so x_labels needs an entry for each of
    // x_values.
    for (std::size_t i = 0; i < xs.positions.size(); ++i) text += x_tick(xs.positions[i], figure.x_labels[i]);
  } else {
    for (const Tick& tick : xs.axis.ticks) text += x_tick(xs.axis.position(tick.value), tick.label);
  }
  text += "<text class=\"x-label\" x=\"" + n(box.left + width / 2) + "\" y=\"" + n(box.bottom + 40) +
          "\" text-anchor=\"middle\">" + xml_escaped(figure.x_label) + "</text>\n";
  const double middle = (box.top + box.bottom) / 2;
  // Turned about its own anchor point, the text stays centred on the middle of the area and reads
  // upwards.
  text += "<text class=\"y-label\" x=\"" + n(box.left - 54) + "\" y=\"" + n(middle) +
          "\" text-anchor=\"middle\" transform=\"rotate(-90 " + n(box.left - 54) + " " + n(middle) + ")\">" +
          xml_escaped(figure.y_label) + "</text>\n";
  return text;
}

// One series as a group: line, error bars and markers. `index` is its slot among `count`
// side-by-side places and matters only for a categorical x.
std::string series_text(const PlotSeries& series, std::size_t index, std::size_t count, const XScale& xs,
                        const Axis& ya, const Box& box) {
  const double width = box.right - box.left;
  // Centres the series on their category: of three, the shifts are -1, 0 and +1 dodge; of two,
  // -0.5 and +0.5.
  const double shift = xs.categorical ? (static_cast<double>(index) - (static_cast<double>(count) - 1) / 2) * xs.dodge : 0;
  // Collected apart in one pass and joined at the end, so that bars cover the line and markers
  // cover both, whatever the order of the points.
  std::string bars;
  std::string markers;
  std::string line;
  for (const PlotPoint& p : series.points) {
    // A point without a finite mean draws nothing; the line then runs straight between its
    // neighbours.
    if (!std::isfinite(p.mean)) continue;
    const double x = box.left + (xs.positions[p.x] + shift) * width;
    const double y = y_of(ya, box, p.mean);
    line += (line.empty() ? "" : " ") + n(x) + "," + n(y);
    markers += marker(series.legend, x, y) + "\n";
    // Both ends must be finite for a bar; otherwise the marker stands alone.
    if (!std::isfinite(p.low) || !std::isfinite(p.high)) continue;
    const double top = y_of(ya, box, p.high);
    const double bottom = y_of(ya, box, p.low);
    std::string d = "M" + n(x) + " " + n(bottom) + "V" + n(top);
    // A cap at each end that lies inside the range; an end cut off by the axis has none.
    if (ya.position(p.high, kZeroFloorShare) <= 1) d += "M" + n(x - kCapHalfWidth) + " " + n(top) + "h" + n(2 * kCapHalfWidth);
    // On a log axis a low end of 0 or less gets no cap, whatever position the axis gives it, as it
    // has no true place on the scale.
    if (ya.position(p.low, kZeroFloorShare) >= 0 && !(ya.log && !(p.low > 0))) {
      d += "M" + n(x - kCapHalfWidth) + " " + n(bottom) + "h" + n(2 * kCapHalfWidth);
    }
    bars += "<path class=\"error-bar\" d=\"" + d + "\" fill=\"none\" stroke=\"" + colour_of(series.legend) +
            "\" stroke-width=\"1.6\"/>\n";
  }
  std::string text = "<g class=\"series\" data-legend=\"" + std::to_string(series.legend) + "\">\n";
  // Points are parted by blanks and coordinates by commas, so a blank means at least two points; a
  // single one needs no line.
  if (!xs.categorical && line.find(' ') != std::string::npos) {
    text += "<polyline class=\"line\" points=\"" + line + "\" fill=\"none\" stroke=\"" + colour_of(series.legend) +
            "\" stroke-width=\"1.8\"/>\n";
  }
  return text + bars + markers + "</g>\n";
}

std::string legend_text(const PlotFigure& figure, double width, double top, bool lines) {
  if (figure.legend_title.empty() || figure.legend.empty()) return "";
  std::string text = "<g class=\"legend\">\n<text class=\"legend-title\" x=\"12\" y=\"" + n(top + 17) + "\">" +
                     xml_escaped(figure.legend_title) + "</text>\n";
  // The title's width is estimated at 8 units a byte: a title of 4 bytes puts the first entry at
  // 12 + 32 + 16 = 60. legend_rows repeats this sum and must change with it.
  const double first = 12 + 8.0 * static_cast<double>(figure.legend_title.size()) + 16;
  double x = first;
  double y = top + 13;
  for (std::size_t i = 0; i < figure.legend.size(); ++i) {
    // Starts a new row when the entry would pass the right edge, except at the start of a row, so
    // each row holds at least one. With a width of 380 and a first x of 60, entries start at 60
    // and 210, and the third wraps.
    if (x + kLegendEntryWidth > width && x > first) {
      x = first;
      y += kLegendRowHeight;
    }
    if (lines) {
      text += "<line x1=\"" + n(x) + "\" x2=\"" + n(x + 24) + "\" y1=\"" + n(y) + "\" y2=\"" + n(y) +
              "\" stroke=\"" + colour_of(i) + "\" stroke-width=\"1.8\"/>\n";
    }
    text += marker(i, x + 12, y) + "\n<text class=\"legend-entry\" x=\"" + n(x + 32) + "\" y=\"" + n(y + 4) +
            "\">" + xml_escaped(figure.legend[i]) + "</text>\n";
    x += kLegendEntryWidth;
  }
  return text + "</g>\n";
}

// The number of rows legend_text will fill, needed for the picture's height before the legend is
// written. For the width of 380 and first x of 60, 320 / 150 gives 2 per row, so 3 entries take (3
// + 2 - 1) / 2 = 2 rows.
int legend_rows(const PlotFigure& figure, double width) {
  if (figure.legend_title.empty() || figure.legend.empty()) return 0;
  const double first = 12 + 8.0 * static_cast<double>(figure.legend_title.size()) + 16;
  const auto per_row = std::max(1, static_cast<int>((width - first) / kLegendEntryWidth));
  return (static_cast<int>(figure.legend.size()) + per_row - 1) / per_row;
}

}  // namespace

// Works in one pass, so the & of an entity just written is not escaped again. Other bytes pass
// through unchanged, and with both kinds of quote replaced the result fits in attributes as well
// as in element text.
std::string xml_escaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string svg_of(const PlotFigure& figure, PlotScales* scales) {
  // A figure without panels still gets the space of one, which keeps the divisions below defined.
  const std::size_t panels = std::max<std::size_t>(figure.panels.size(), 1);
  // A grid as near to square as possible, at least as wide as high: 5 panels give 3 columns and 2
  // rows.
  const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(panels))));
  const std::size_t rows = (panels + columns - 1) / columns;
  const double width = kPanelWidth * static_cast<double>(columns);
  const double legend_top = kTitleHeight + kPanelHeight * static_cast<double>(rows);
  const double height = legend_top + kLegendRowHeight * legend_rows(figure, width) + 8;
  // The whole legend counts, not the series of one panel, so the side-by-side spacing is the same
  // in each panel.
  const std::size_t series_count = std::max<std::size_t>(figure.legend.size(), 1);
  const XScale xs = x_scale(figure, series_count);
  std::vector<double> all;
  for (const auto& panel : figure.panels) add_values(panel, figure.y_from_zero, &all);
  const Axis shared = choose_axis(all, figure.y_from_zero, true);
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" role=\"img\" aria-label=\"" +
                     xml_escaped(figure.title) + "\" width=\"" + whole(width) + "\" height=\"" + whole(height) +
                     "\" viewBox=\"0 0 " + whole(width) + " " + whole(height) +
                     "\" style=\"font-family: 'DejaVu Sans', Helvetica, Arial, sans-serif; font-size: 13px\">\n<title>" +
                     xml_escaped(figure.title) + "</title>\n<rect width=\"" + n(width) + "\" height=\"" + n(height) +
                     "\" fill=\"#fff\"/>\n<text class=\"figure-title\" x=\"12\" y=\"19\" font-size=\"15\">" +
                     xml_escaped(figure.title) + "</text>\n";
  PlotScales drawn{!xs.categorical && xs.axis.log, shared.log, shared.zero_floor};
  for (std::size_t p = 0; p < figure.panels.size(); ++p) {
    const PlotPanel& panel = figure.panels[p];
    Axis ya = shared;
    // With separate y ranges the panel's axis comes from its own values alone, and the caption's
    // flags are set if at least one panel needs them.
    if (!figure.shared_y) {
      std::vector<double> own;
      add_values(panel, figure.y_from_zero, &own);
      ya = choose_axis(own, figure.y_from_zero, true);
      drawn.y_log = drawn.y_log || ya.log;
      drawn.zero_floor = drawn.zero_floor || ya.zero_floor;
    }
    // Panels fill the grid row by row: with 3 columns, panel 4 goes to column 1 of row 1, at left
    // 380 and top 328.
    const double left = kPanelWidth * static_cast<double>(p % columns);
    const double top = kTitleHeight + kPanelHeight * static_cast<double>(p / columns);
    const Box box{left + kPlotMargins.left, left + kPanelWidth - kPlotMargins.right,
                  top + kPlotMargins.top, top + kPanelHeight - kPlotMargins.bottom};
    text += "<g class=\"panel\">\n";
    if (!panel.title.empty()) {
      text += "<text class=\"panel-title\" x=\"" + n((box.left + box.right) / 2) + "\" y=\"" + n(top + 20) +
              "\" text-anchor=\"middle\">" + xml_escaped(panel.title) + "</text>\n";
    }
    text += axes_text(figure, xs, ya, box);
    for (std::size_t s = 0; s < panel.series.size(); ++s) {
      // The legend index also serves as the slot, so a series keeps its place beside the others
      // even in a panel where some are absent.
      text += series_text(panel.series[s], panel.series[s].legend, series_count, xs, ya, box);
    }
    text += "</g>\n";
  }
  text += legend_text(figure, width, legend_top, !xs.categorical);
  if (scales != nullptr) *scales = drawn;
  return text + "</svg>\n";
}

}  // namespace quillon::sweep
