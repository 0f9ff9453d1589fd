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
#include <string>
#include <vector>

#include "tools/sweep/execute/executor.h"

namespace quillon::sweep {

struct SlurmOptions {
  bool enabled = false;                     // --slurm
  std::vector<std::string> sbatch_options;  // --slurm-option, one sbatch word each
  std::int64_t runs_per_task = 1;           // --runs-per-task
};

class SlurmExecutor final : public Executor {
 public:
  explicit SlurmExecutor(SlurmOptions options);
  // Makes the run directories, writes the jobs file into DIR/slurm and runs it as a job array.
  Execution execute(const ExecutionPlan& plan) override;

 private:
  SlurmOptions options_;
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_SLURM_EXECUTOR_H_
