// SPDX-License-Identifier: GPL-3.0-or-later
// Paired comparisons of a sweep's conditions that differ in one factor
// (`quillon-sweep compare DIR --by FACTOR`).
//
// Replication i of every condition sees the same channel (seed S + i, or the
// same start position in the same pattern: common random numbers), so the
// difference of a figure between two conditions is best measured run by run:
// for each combination of the other factors, each value of FACTOR after the
// first against the first, the per-replication differences of every figure
// (replications where both runs succeeded), their mean, standard deviation
// and Student's t interval. Their spread lacks the channel's share, so the
// interval is far narrower than two separate intervals suggest.
//
// DIR/compare-FACTOR.csv has one row per such pair of conditions: the other
// factors, "<FACTOR>_baseline", "<FACTOR>", "pairs", then for every figure
// "_diff_mean", "_diff_stddev", "_diff_ciNN_low", "_diff_ciNN_high".
#ifndef QUILLON_TOOLS_SWEEP_RESULTS_PAIRED_COMPARISON_H_
#define QUILLON_TOOLS_SWEEP_RESULTS_PAIRED_COMPARISON_H_

#include <cstdio>
#include <string>
#include <vector>

#include "tools/sweep/results/figure_summary.h"
#include "tools/sweep/results/sweep_results.h"

namespace quillon::sweep {

struct PairedDifference {
  int baseline_condition = 0;
  int condition = 0;
  std::vector<FigureSummary> figures;  // result_figure_names() order: of condition minus baseline
};

// The pairs of conditions and their differences. False with *error when the
// factor is unknown or has fewer than two values.
bool compare_conditions(const Plan& plan, const std::vector<RunRecord>& results,
                        const std::string& factor, double confidence,
                        std::vector<PairedDifference>* differences, std::string* error);

std::string comparison_csv_text(const Plan& plan, const std::string& factor,
                                const std::vector<PairedDifference>& differences, const std::string& percent);

// One line per pair with the difference of figure `y`, its mean and interval.
void print_comparison_table(std::FILE* out, const Plan& plan, const std::string& factor,
                            const std::vector<PairedDifference>& differences, const std::string& y,
                            const std::string& percent);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RESULTS_PAIRED_COMPARISON_H_
