// The plots of a sweep, for people who would rather look than read:
//   DIR/loss.svg            packet loss rate against start position, one line
//                           per pattern, with the mean and its 95 % band;
//   DIR/loss-histogram.svg  how the packet loss rates of the runs spread.
// The data (loss.dat, loss-histogram.dat) and the gnuplot scripts (loss.gp,
// loss-histogram.gp) are always written; gnuplot, when found, renders them.
#ifndef QUILLON_TOOLS_SWEEP_LOSS_PLOTS_H_
#define QUILLON_TOOLS_SWEEP_LOSS_PLOTS_H_

#include <string>
#include <vector>

#include "tools/sweep/sweep_results.h"

namespace quillon::sweep {

struct HistogramBin {
  double low = 0;
  double high = 0;
  int runs = 0;
};

// Sturges' rule: ceil(log2 n) + 1 bins (at most 50) of equal width from the
// smallest to the largest value; one bin around the value when all are equal.
// REQUIRES: values is not empty and holds no nan.
std::vector<HistogramBin> histogram_bins(const std::vector<double>& values);

// The full name of `program` (searched on PATH when it has no '/'), or empty
// when it is not an executable file.
std::string find_program(const std::string& program);

// Writes the data and scripts and, when `gnuplot` names a program that can be
// found, renders the SVG files. *note tells the user what happened (rendered,
// or how to render by hand). Returns false with *error when a file cannot be
// written or gnuplot fails.
bool make_loss_plots(const std::string& sweep_directory, const std::vector<RunResult>& results,
                     const std::string& gnuplot, std::string* note, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_LOSS_PLOTS_H_
