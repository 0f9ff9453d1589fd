// The results of a sweep, read back from its run directories, and the files
// and table made from them: DIR/runs.csv (one row per run), DIR/summary.csv
// (one row per figure) and the summary table on standard output.
//
// A run counts as succeeded when it exited with status 0 and its statistics
// file holds every figure; only succeeded runs enter the summary. Every other
// run is a failure, listed with the line that explains it.
#ifndef QUILLON_TOOLS_SWEEP_SWEEP_RESULTS_H_
#define QUILLON_TOOLS_SWEEP_SWEEP_RESULTS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "tools/sweep/figure_summary.h"
#include "tools/sweep/run_outcome.h"
#include "tools/sweep/statistics_file.h"
#include "tools/sweep/sweep_plan.h"

namespace quillon::sweep {

struct RunResult {
  PlannedRun run;
  RunOutcome outcome;
  Figures figures;
  bool succeeded = false;
  std::string error;  // why the run failed; empty when it succeeded
};

// Reads every planned run's status, standard error and statistics file.
std::vector<RunResult> read_results(const std::string& sweep_directory, const std::vector<PlannedRun>& runs,
                                    const std::string& statistics_path);

// One summary per figure of figure_specs(), over the succeeded runs.
std::vector<FigureSummary> summarise_results(const std::vector<RunResult>& results);

// A number as the CSV files and the table show it ("%.10g", nan as "nan").
std::string number_text(double value);

bool write_runs_csv(const std::string& path, const std::vector<RunResult>& results, std::string* error);
bool write_summary_csv(const std::string& path, const std::vector<FigureSummary>& summaries, std::string* error);

// The count line and the table of summaries.
void print_summary(std::FILE* out, const std::vector<RunResult>& results,
                   const std::vector<FigureSummary>& summaries);

// One line per failed run: "run 3 (pattern.bin, start 40): exit status 255: <line>".
void print_failures(std::FILE* out, const std::vector<RunResult>& results);

int count_failures(const std::vector<RunResult>& results);

// Appends each run's own "data.txt" values, in run order, to `data_txt_path`,
// exactly as the runs would have appended them had they run there one after
// another. Returns false with *error set when it cannot be written.
bool append_data_txt(const std::string& sweep_directory, const std::vector<RunResult>& results,
                     const std::string& data_txt_path, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_SWEEP_RESULTS_H_
