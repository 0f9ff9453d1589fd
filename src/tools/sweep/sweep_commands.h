// The two commands of quillon-sweep. `run` plans a sweep (one run of the
// simulator per pattern and start position, each in its own directory under
// DIR), runs it in parallel or writes its commands to a file, and reports;
// `collect` reports on a sweep directory whose runs were made elsewhere.
//
// Exit status: 0 when every run succeeded, 2 when some run failed (the files
// and the table are written all the same), 130 when interrupted, 1 on an error
// of the sweep itself.
#ifndef QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_
#define QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sweep/slurm_executor.h"

namespace quillon::sweep {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitRunsFailed = 2;
inline constexpr int kExitInterrupted = 130;

struct ReportOptions {
  std::string gnuplot = "gnuplot";  // program that renders the plots
  bool quiet = false;               // no progress line
  bool append_data_txt = false;     // append the runs' values to ./data.txt
};

struct RunOptions {
  std::string parameter_file;
  std::int64_t starts = 0;            // --starts, 0 when not given
  std::int64_t start_step = 0;        // --start-step, 0 when not given
  std::string start_list;             // --start-list, empty when not given
  std::vector<std::string> patterns;  // --pattern; empty: the parameter file's
  int jobs = 0;                       // 0: one per core
  std::string out;                    // the sweep directory
  std::string quillon;                // empty: the quillon beside this program
  std::string emit_jobs;              // write the commands here instead of running
  SlurmOptions slurm;                 // run them as a Slurm job array instead
  ReportOptions report;
};

int run_command(const RunOptions& options, const std::string& program_directory);
int collect_command(const std::string& sweep_directory, const ReportOptions& options);

// Cores this process may run on.
int available_cores();

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_SWEEP_COMMANDS_H_
