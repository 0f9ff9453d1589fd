// SPDX-License-Identifier: GPL-3.0-or-later
// What the plots and the report call each figure and factor: one table of
// readable names with their units ("packet loss rate", "mean delay (ms)"),
// so that an axis, a legend and a table column say the same.
#ifndef QUILLON_TOOLS_SWEEP_REPORT_FIGURE_LABELS_H_
#define QUILLON_TOOLS_SWEEP_REPORT_FIGURE_LABELS_H_

#include <string>
#include <vector>

namespace quillon::sweep {

// The label of a figure or factor column; a name the table lacks comes back
// with its underscores as spaces.
std::string label_of(const std::string& name);

// Whether the figure is a rate or a count, whose linear axis starts at 0.
bool starts_at_zero(const std::string& figure);

// The figures that the report plots and tabulates, of those the runs have:
// packet loss rate, frame error rate, mean delay and the main video figures.
std::vector<std::string> main_figures(const std::vector<std::string>& available);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_FIGURE_LABELS_H_
