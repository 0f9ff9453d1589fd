// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of a run's statistics file.
//
// The file holds three blocks, one per module, each opened by a line
// "<MODULE>: Statistics:". Every figure is one labelled line; the value is the
// word after the label (a count, which may be wider than its 10 columns, or a
// rate such as 1.234560e-003, 12.500000 or nan), with " kbit/s" or " ms" behind
// it on some lines. Figures are kept as the text the run wrote, so that the
// CSV files reproduce them exactly, together with their numeric value.
#ifndef QUILLON_TOOLS_SWEEP_RESULTS_STATISTICS_FILE_H_
#define QUILLON_TOOLS_SWEEP_RESULTS_STATISTICS_FILE_H_

#include <optional>
#include <string>
#include <vector>

namespace quillon::sweep {

struct FigureSpec {
  const char* module;  // module name of the block that holds the figure
  const char* label;   // line text up to and including the colon
  const char* name;    // column name in the CSV files and the summary
};

// Every figure of the three blocks, in the order of the file.
const std::vector<FigureSpec>& figure_specs();

struct FigureValue {
  std::string text;  // as written in the statistics file
  double value = 0;  // its numeric value (nan for "nan", "-nan")
};

// One entry per figure_specs() entry; empty where the file lacks the figure.
using Figures = std::vector<std::optional<FigureValue>>;

// Reads the figures from the text of a statistics file.
Figures parse_statistics(const std::string& text);

// True when every figure is present.
bool all_figures_present(const Figures& figures);

// Index of the figure with this column name, or -1.
int figure_index(const std::string& name);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RESULTS_STATISTICS_FILE_H_
