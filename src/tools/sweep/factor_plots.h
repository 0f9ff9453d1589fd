// The plot of a sweep: a figure (by default the packet loss rate) against one
// factor, one line per value of a second factor, each point the mean of a
// condition's runs with its 95 % confidence interval as a bar. When more
// factors vary, every combination of the others gets a panel of its own, so
// that no point pools conditions.
//
// By default x is the best-ranked factor that varies and the lines the next:
// factors of numbers before categories, more values before fewer, the
// channel's before the settings'. A factor whose values are numbers is drawn
// to scale, on a logarithmic axis when they span two decades or more (so is
// the figure's axis); others are drawn as labelled categories in plan order.
//
// When there is something to plot (a factor varies and the runs have the
// figure), DIR/plot.dat and DIR/plot.gp are written and gnuplot, when found,
// renders DIR/plot.svg; otherwise nothing is written and the note says why.
#ifndef QUILLON_TOOLS_SWEEP_FACTOR_PLOTS_H_
#define QUILLON_TOOLS_SWEEP_FACTOR_PLOTS_H_

#include <string>

#include "tools/sweep/condition_summary.h"
#include "tools/sweep/experiment.h"

namespace quillon::sweep {

// Empty when the choice names factors of the plan and a figure; else why not.
std::string check_plot_choice(const Plan& plan, const PlotChoice& plot);

// The full name of `program` (searched on PATH when it has no '/'), or empty
// when it is not an executable file.
std::string find_program(const std::string& program);

// Writes the data and script and renders them when gnuplot can be found.
// *note tells the user what happened. False with *error when a file cannot be
// written or gnuplot fails.
bool make_factor_plots(const std::string& sweep_directory, const Plan& plan,
                       const std::vector<ConditionSummary>& summaries, const PlotChoice& plot,
                       const std::string& gnuplot, std::string* note, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_FACTOR_PLOTS_H_
