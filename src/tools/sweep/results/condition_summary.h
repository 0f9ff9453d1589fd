// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of a sweep per condition (every factor but the replication):
// DIR/summary.csv has one row per condition with its factors, how many runs it
// had, how many succeeded, and for every figure n, mean, standard deviation
// and the confidence interval of the mean (Student's t at 95 % unless the
// sweep asks for another level or method). Runs of different conditions are
// never pooled.
//
// Each row also says how far its runs can be taken as independent: how many
// runs read a stretch of their pattern that another run of the condition read
// too (start positions close together in one recorded pattern), how many
// wrapped round their pattern's end, and the most pattern bytes a run read.
#ifndef QUILLON_TOOLS_SWEEP_RESULTS_CONDITION_SUMMARY_H_
#define QUILLON_TOOLS_SWEEP_RESULTS_CONDITION_SUMMARY_H_

#include <cstdio>
#include <string>
#include <vector>

#include "tools/sweep/results/figure_summary.h"
#include "tools/sweep/results/interval_methods.h"
#include "tools/sweep/results/sweep_results.h"

namespace quillon::sweep {

struct ConditionSummary {
  int condition = 0;
  int runs = 0;
  int succeeded = 0;
  int overlapping_runs = 0;
  int wrapped_runs = 0;
  std::int64_t pattern_bytes_read_max = 0;
  int video_failed = 0;  // succeeded runs whose video could not be evaluated
  // The PSNR of the mean squared error of every evaluated frame of the
  // condition's runs (nan without one): uncapped, unlike the mean of the runs' capped PSNR.
  double video_mean_mse_psnr_db = 0;
  std::vector<FigureSummary> figures;  // result_figure_names() order, over the succeeded runs
  // With --interval wilson, per proportion figure (pooled_proportions()
  // order): its events over its trials pooled over the succeeded runs, and
  // the Wilson interval of that.
  std::vector<double> pooled;
  std::vector<Interval> wilson;
  // The figures whose t interval leaves the range the figure can take.
  std::vector<std::string> out_of_range;
  // What the figures' intervals are, for captions: "95 % confidence interval of the mean (Student's t)".
  std::string interval_text;
};

// The figures that are proportions of counted events, with the counts they
// are made of: {proportion, events, trials}.
struct PooledProportion {
  const char* figure;
  const char* events;
  const char* trials;
};
const std::vector<PooledProportion>& pooled_proportions();

// Runs of a condition whose stretches [start, start + read) of one pattern of
// `length` bytes, taken round its end, meet another run's. The pairs are
// (start, bytes read).
int count_overlapping(const std::vector<std::pair<std::int64_t, std::int64_t>>& stretches, std::int64_t length);

std::vector<ConditionSummary> summarise_conditions(const Plan& plan,
                                                   const std::vector<RunRecord>& results,
                                                   const IntervalChoice& choice = {});

// The header names the interval's confidence ("_ci95_low"); the last two
// columns say the interval method and the figures out of their range.
std::string summary_csv_text(const Plan& plan, const std::vector<ConditionSummary>& summaries,
                             const IntervalChoice& choice = {});

// Rows of words under a heading row, each column as wide as its widest word
// and two blanks apart.
void print_columns(std::FILE* out, const std::vector<std::vector<std::string>>& table);

// The count line, one line per condition with the figure `y`, and a note on
// overlapping or wrapping runs when there are any.
void print_summary_table(std::FILE* out, const Plan& plan, const std::vector<RunRecord>& results,
                         const std::vector<ConditionSummary>& summaries, const std::string& y,
                         const IntervalChoice& choice = {});

// A warning when the t interval of figure `y` leaves its possible range in
// some condition (summary.csv's ci_out_of_range names every such figure).
void warn_of_intervals_out_of_range(const std::vector<ConditionSummary>& summaries, const std::string& y,
                                    const IntervalChoice& choice);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RESULTS_CONDITION_SUMMARY_H_
