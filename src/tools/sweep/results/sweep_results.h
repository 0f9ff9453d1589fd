// SPDX-License-Identifier: GPL-3.0-or-later
// The results of a sweep, read back from its run directories, and runs.csv,
// one row per run in long form: the run, its condition and every factor of
// it, the replication and its seed or start position, the pattern bytes it
// had and read, whether it wrapped round its pattern, its exit status and
// error line, then every figure of the three statistics blocks exactly as the
// run wrote it and the figures of its streams (job_figure_names()).
//
// A run counts as succeeded when it exited with status 0, its statistics file
// holds every figure and it appended its values to its data.txt, or, when it
// kept nothing (--keep none), its status holds the figures; only succeeded
// runs enter the summaries. Every
// other run is a failure, listed with the line that explains it.
#ifndef QUILLON_TOOLS_SWEEP_RESULTS_SWEEP_RESULTS_H_
#define QUILLON_TOOLS_SWEEP_RESULTS_SWEEP_RESULTS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "tools/sweep/execute/run_outcome.h"
#include "tools/sweep/plan/sweep_plan.h"
#include "tools/sweep/results/statistics_file.h"

namespace quillon::sweep {

struct RunRecord {
  PlannedRun run;
  RunOutcome outcome;
  Figures figures;  // result_figure_names() order
  std::int64_t pattern_bytes = 0;       // the pattern the run had
  std::int64_t pattern_bytes_read = -1;  // -1 when unknown
  bool wrapped = false;                 // the run read past the pattern's end
  bool succeeded = false;
  bool video_failed = false;  // succeeded, but its video could not be evaluated (--video)
  std::string error;  // why the run failed; empty when it succeeded
};

// The statistics figures that the status file of a run with --keep none holds.
Figures statistics_in_status(const std::string& status_text);

// The figures of a run: the statistics file's, then the job's (job_figure_names).
std::vector<std::string> result_figure_names(const Plan& plan);

// Index into result_figure_names(plan), or -1.
int result_figure_index(const Plan& plan, const std::string& name);

// Reads every planned run's status, standard error, statistics and figures.
std::vector<RunRecord> read_results(const std::string& sweep_directory, const Plan& plan);

// A number as the CSV files and the table show it ("%.10g", nan as "nan").
std::string number_text(double value);

std::string runs_csv_text(const Plan& plan, const std::vector<RunRecord>& results);

// One warning per failed run: "run 3 (condition 2, replication 1) failed: exit status 255: <line>".
void warn_of_failures(const std::vector<RunRecord>& results);

int count_failures(const std::vector<RunRecord>& results);
int count_video_failures(const std::vector<RunRecord>& results);

// Appends each run's own "data.txt" values, in run order, to `data_txt_path`,
// exactly as the runs would have appended them had they run there one after
// another. Returns false with *error set when it cannot be written.
bool append_data_txt(const std::string& sweep_directory, const std::vector<RunRecord>& results,
                     const std::string& data_txt_path, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RESULTS_SWEEP_RESULTS_H_
