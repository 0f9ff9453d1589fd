// SPDX-License-Identifier: GPL-3.0-or-later
// The ways a sweep's runs are made. Each takes the same plan of the runs
// still to do (ExecutionPlan) and says how they went (Execution), and the
// `run` command reports on them alike whichever made them:
//   LocalExecutor     (local_executor.h)     on this machine, in the pool's
//                                            in-process workers or child programs
//   JobsFileExecutor  (jobs_file_executor.h) one command per run written to a
//                                            file, for others to run
//   SlurmExecutor     (slurm_executor.h)     a Slurm job array of those commands
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_EXECUTOR_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_EXECUTOR_H_

#include <string>
#include <vector>

#include "tools/sweep/execute/progress_line.h"
#include "tools/sweep/execute/run_job.h"
#include "tools/sweep/plan/sweep_plan.h"

namespace quillon::sweep {

// The runs of a sweep still to make, and what each of them needs.
struct ExecutionPlan {
  std::string program;    // this program's absolute name, which the jobs run again
  std::string directory;  // the sweep directory, canonical and locked
  Plan plan;
  std::vector<int> todo;  // the numbers of the runs still to make, in run order
  JobOptions job;
  bool quiet = false;  // no progress line

  // The runs the sweep directory held already: those of the plan not to do.
  int runs_done_before() const { return static_cast<int>(plan.runs.size() - todo.size()); }
};

// How the runs went. Whatever was made stays in the run directories.
struct Execution {
  std::string error;         // the runs could not be made or followed
  bool interrupted = false;  // a stop signal ended them (noted already)
  int failed_tasks = 0;      // Slurm tasks that did not record "exit 0"
  bool handed_out = false;   // left for others to make: nothing to report yet
};

class Executor {
 public:
  virtual ~Executor() = default;
  virtual Execution execute(const ExecutionPlan& plan) = 0;
};

// The commands of the runs still to do (job_command), one a line: the jobs file.
std::string jobs_text(const ExecutionPlan& plan);

// The progress line of the plan's runs on standard error, the runs done before
// counted as done; `conditions` as ProgressLine takes it.
ProgressLine progress_line(const ExecutionPlan& plan, int conditions);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_EXECUTOR_H_
