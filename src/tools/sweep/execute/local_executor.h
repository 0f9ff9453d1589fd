// SPDX-License-Identifier: GPL-3.0-or-later
// The runs of a sweep made on this machine, at most a given number at a time,
// by the pool (run_pool.h). A run on a recorded pattern is prepared and
// finished here (run_job.h) and its simulation goes to a long-lived
// in-process worker of the pool, or to the --quillon program started for it;
// a run on a generated pattern goes whole to a child program, the `job`
// command of this program, so that the patterns are made in parallel. Each
// run makes its directory as it starts. The progress line counts the runs
// left from an earlier try as done, and a condition as done when all its runs
// are. A stop signal ends the runs (run_pool.h) and says how to go on.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_LOCAL_EXECUTOR_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_LOCAL_EXECUTOR_H_

#include "tools/sweep/execute/executor.h"

namespace quillon::sweep {

class LocalExecutor final : public Executor {
 public:
  // `parallel`: runs at a time; 0: one per core (available_cores()).
  explicit LocalExecutor(int parallel);
  Execution execute(const ExecutionPlan& plan) override;

 private:
  int parallel_;
};

// Cores this process may run on.
int available_cores();

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_LOCAL_EXECUTOR_H_
