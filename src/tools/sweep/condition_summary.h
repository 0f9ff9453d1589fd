// The summary of a sweep per condition (every factor but the replication):
// DIR/summary.csv has one row per condition with its factors, how many runs it
// had, how many succeeded, and for every figure n, mean, standard deviation
// and the 95 % confidence interval of the mean. Runs of different conditions
// are never pooled.
//
// Each row also says how far its runs can be taken as independent: how many
// runs read a stretch of their pattern that another run of the condition read
// too (start positions close together in one recorded pattern), how many
// wrapped round their pattern's end, and the most pattern bytes a run read.
#ifndef QUILLON_TOOLS_SWEEP_CONDITION_SUMMARY_H_
#define QUILLON_TOOLS_SWEEP_CONDITION_SUMMARY_H_

#include <cstdio>
#include <string>
#include <vector>

#include "tools/sweep/figure_summary.h"
#include "tools/sweep/sweep_results.h"

namespace quillon::sweep {

struct ConditionSummary {
  int condition = 0;
  int runs = 0;
  int succeeded = 0;
  int overlapping_runs = 0;
  int wrapped_runs = 0;
  std::int64_t pattern_bytes_read_max = 0;
  std::vector<FigureSummary> figures;  // result_figure_names() order, over the succeeded runs
};

// Runs of a condition whose stretches [start, start + read) of one pattern of
// `length` bytes, taken round its end, meet another run's. The pairs are
// (start, bytes read).
int count_overlapping(const std::vector<std::pair<std::int64_t, std::int64_t>>& stretches, std::int64_t length);

std::vector<ConditionSummary> summarise_conditions(const Plan& plan, const std::vector<RunResult>& results);

std::string summary_csv_text(const Plan& plan, const std::vector<ConditionSummary>& summaries);

// The count line, one line per condition with the figure `y`, and a note on
// overlapping or wrapping runs when there are any.
void print_summary_table(std::FILE* out, const Plan& plan, const std::vector<RunResult>& results,
                         const std::vector<ConditionSummary>& summaries, const std::string& y);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_CONDITION_SUMMARY_H_
