// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of quillon-sweep. `run` plans an experiment (see experiment.h),
// makes or resumes its sweep directory, and then makes the runs still to do in
// parallel (in long-lived worker processes, or by starting --quillon for each
// run), writes them as commands to a file (--emit-jobs) or runs them as a
// Slurm job array (--slurm), and reports; with --print-experiment it only
// writes the experiment file. `collect` reports on a sweep directory whose
// runs were made elsewhere; `job` makes one run (the command of each
// --emit-jobs line and Slurm task).
//
// Exit status (beside the shared 0, 1 and 2 of tools/common/cli.h): 3 when
// some run failed (the files and the table are written all the same), 130
// when interrupted (kExitRunsFailed and kExitInterrupted, sweep_reporting.h).
#ifndef QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_
#define QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sweep/execute/slurm_executor.h"
#include "tools/sweep/plan/experiment.h"
#include "tools/sweep/report/factor_plots.h"
#include "tools/sweep/report/sweep_reporting.h"

namespace quillon::sweep {

struct RunCommandOptions {
  Experiment experiment;
  std::string experiment_file;  // the experiment file read, if any
  int jobs = 0;          // 0: one per core
  std::string out;       // the sweep directory
  std::string quillon;   // a simulator program to start per run; empty: the simulator linked in
  std::string emit_jobs;  // write the commands here instead of running
  SlurmOptions slurm;     // run them as a Slurm job array instead
  bool resume = false;
  // --until-ci-width: replications are added per condition, in batches of
  // --replications, until the half-width of the plotted figure's interval is
  // at most this (0: off) or a condition has max_replications.
  double until_ci_width = 0;
  std::int64_t max_replications = 1000;
  std::vector<std::string> command_line;  // every word, for provenance.json
  std::string print_experiment;  // write the experiment file here ("-": standard output) and stop
  ReportOptions report;
};

// `program` is this program's absolute name (the jobs run it again).
int run_command(const RunCommandOptions& options, const std::string& program);
int collect_command(const std::string& sweep_directory, const ReportOptions& options);
// Writes the report page of a sweep directory to `output` (empty: DIR/report.html).
int report_command(const std::string& sweep_directory, const std::string& output, const std::vector<PlotChoice>& plots);
// Paired differences between the conditions that differ in `factor`
// (paired_comparison.h): DIR/compare-FACTOR.csv and a table of figure `y`.
int compare_command(const std::string& sweep_directory, const std::string& factor, const std::string& y,
                    const ReportOptions& options);
// Exit status 0 when the run's status was recorded, 1 when the job could not make the run.
// `program` is this program's absolute name (quillon-video is looked for beside it).
int job_command_main(const std::string& sweep_directory, int run_number, const std::string& keep,
                     const std::string& quillon, const std::vector<std::string>& video_options,
                     const std::string& program);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_
