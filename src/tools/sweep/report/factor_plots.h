// SPDX-License-Identifier: GPL-3.0-or-later
// The plots of a sweep: a figure (by default the packet loss rate) against one
// factor, one line per value of a second factor, each point the mean of a
// condition's runs with its confidence interval (at the sweep's level, by its
// interval method) as a bar. When more
// factors vary, every combination of the others gets a panel of its own, so
// that no point pools conditions; the panels share their y range unless the
// choice says independent-y.
//
// By default x is the best-ranked factor that varies and the lines the next:
// factors of numbers before categories, more values before fewer, the
// channel's before the settings'. A factor whose values are numbers is drawn
// to scale (on a logarithmic axis when they span two decades or more), others
// as categories in plan order, points without joining lines. The pictures are
// drawn by report/svg_plot.h: DIR/plot-<figure>.svg, and .png with the png
// format (rendered by rsvg-convert).
#ifndef QUILLON_TOOLS_SWEEP_REPORT_FACTOR_PLOTS_H_
#define QUILLON_TOOLS_SWEEP_REPORT_FACTOR_PLOTS_H_

#include <string>
#include <vector>

#include "tools/sweep/plan/experiment.h"
#include "tools/sweep/results/condition_summary.h"

namespace quillon::sweep {

// Reads one --plot value, "x=FACTOR,by=FACTOR,y=FIGURE,independent-y" (each
// part optional). False with *error naming the part at fault.
bool parse_plot_choice(const std::string& text, PlotChoice* plot, std::string* error);

// Empty when the choice names factors of the plan and a figure; else why not.
std::string check_plot_choice(const Plan& plan, const PlotChoice& plot);

// The full name of `program` (searched on PATH when it has no '/'), or empty
// when it is not an executable file.
std::string find_program(const std::string& program);

struct DrawnPlot {
  std::string figure;   // the y column
  std::string name;     // the file's name without extension: "plot-packet_loss_rate"
  std::string title;    // "packet loss rate against bit error rate"
  std::string caption;  // what the axes, points and bars are
  std::string svg;
};

// Draws the plot. False with *note saying why when there is nothing to plot
// (no such figure in the runs, or one condition only).
bool draw_plot(const Plan& plan, const std::vector<ConditionSummary>& summaries, const PlotChoice& plot,
               DrawnPlot* drawn, std::string* note);

// Gives each plot its file name: plot-<figure>, with the x factor's name
// (and then the line factor's) after it for a second plot of one figure.
void name_plots(const Plan& plan, const std::vector<PlotChoice>& choices, std::vector<DrawnPlot>* plots);

struct PlotFiles {
  bool png = false;                         // also DIR/<name>.png
  std::string png_renderer = "rsvg-convert";  // program that turns SVG into PNG
};

// Writes DIR/<name>.svg of each plot (and .png); leaves other plots' files
// alone. *notes gets a line per file, or what to do without the renderer.
// False with *error when a file cannot be written or the renderer fails.
bool write_plots(const std::string& sweep_directory, const std::vector<DrawnPlot>& plots, const PlotFiles& files,
                 std::vector<std::string>* notes, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_FACTOR_PLOTS_H_
