// SPDX-License-Identifier: GPL-3.0-or-later
// A sweep's runs as a Slurm job array (--slurm): the jobs file of their
// commands (as --emit-jobs writes it) and the job array that runs it (see
// slurm_job_array.h) go into DIR/slurm; the array is submitted with sbatch
// and followed with squeue until no task is left, and the tasks that failed
// are reported, with their state from scontrol and the last line of their
// output. The runs' results are then in their run directories as after any
// other way of running the jobs file.
//
// sbatch, squeue, scontrol and scancel are taken from PATH. The sweep
// directory, the simulator and its input files must be visible to the
// cluster's nodes under the same names (a shared file system).
//
// Ctrl-C (SIGINT), SIGTERM and SIGHUP cancel the job (scancel) and return
// once its tasks have left the queue.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_SLURM_EXECUTOR_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_SLURM_EXECUTOR_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/sweep/execute/executor.h"

namespace quillon::sweep {

struct SlurmOptions {
  bool enabled = false;                     // --slurm
  std::vector<std::string> sbatch_options;  // --slurm-option, one sbatch word each
  std::int64_t runs_per_task = 1;           // --runs-per-task
};

// DIR/slurm, the array's folder, made when missing; the job array's files of
// an earlier submission are removed from it. *jobs_file is where the jobs
// file goes (DIR/slurm/jobs.txt).
bool prepare_slurm_folder(const std::string& sweep_directory, std::string* jobs_file, std::string* error);

struct SlurmOutcome {
  bool submitted = false;    // the job was accepted by sbatch
  int failed_tasks = 0;      // tasks that did not record "exit 0"
  bool interrupted = false;  // a stop signal arrived; the job was cancelled
  int signal_number = 0;
  std::string error;         // set when the job could not be submitted or followed
};

// Told how many lines of the jobs file are done (their tasks have left the
// queue) at each look at the queue, and once more with `ended` set when the
// job has ended or is no longer followed, before any further message.
using SlurmProgress = std::function<void(std::int64_t lines_done, bool ended)>;

// Runs the `command_count` lines of `jobs_file` as a job array in DIR/slurm
// (prepared by prepare_slurm_folder), `options.runs_per_task` lines per task.
SlurmOutcome run_job_array(const SlurmOptions& options, const std::string& sweep_directory,
                           const std::string& jobs_file, std::int64_t command_count,
                           const SlurmProgress& progress);

class SlurmExecutor final : public Executor {
 public:
  explicit SlurmExecutor(SlurmOptions options);
  // Makes the run directories, writes the jobs file and runs it (run_job_array).
  Execution execute(const ExecutionPlan& plan) override;

 private:
  SlurmOptions options_;
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_SLURM_EXECUTOR_H_
