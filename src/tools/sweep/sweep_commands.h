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
// when interrupted.
#ifndef QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_
#define QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_

#include <string>

#include "tools/sweep/experiment.h"
#include "tools/sweep/slurm_executor.h"

namespace quillon::sweep {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRunsFailed = 3;
inline constexpr int kExitInterrupted = 130;

struct ReportOptions {
  std::string gnuplot = "gnuplot";  // program that renders the plots
  bool quiet = false;               // no progress line
  bool append_data_txt = false;     // append the runs' values to ./data.txt
  PlotChoice plot;                  // what the plot shows
};

struct RunOptions {
  Experiment experiment;
  int jobs = 0;          // 0: one per core
  std::string out;       // the sweep directory
  std::string quillon;   // a simulator program to start per run; empty: the simulator linked in
  std::string emit_jobs;  // write the commands here instead of running
  SlurmOptions slurm;     // run them as a Slurm job array instead
  bool resume = false;
  bool print_experiment = false;  // write the experiment file to standard output and stop
  ReportOptions report;
};

// `program` is this program's absolute name (the jobs run it again).
int run_command(const RunOptions& options, const std::string& program);
int collect_command(const std::string& sweep_directory, const ReportOptions& options);
// Exit status 0 when the run's status was recorded, 1 when the job could not make the run.
// `program` is this program's absolute name (quillon-video is looked for beside it).
int job_command_main(const std::string& sweep_directory, int run_number, const std::string& keep,
                     const std::string& quillon, const std::string& program);

// Cores this process may run on.
int available_cores();

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_
