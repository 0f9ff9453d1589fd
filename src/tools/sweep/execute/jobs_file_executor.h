// SPDX-License-Identifier: GPL-3.0-or-later
// The runs of a sweep written as commands to a file (--emit-jobs), one shell
// command a line (run_job.h's job_command), for whoever runs them (GNU
// parallel, a batch system); `quillon-sweep collect` reports once they have
// run. The run directories are made first; the file must be none of the
// sweep's inputs.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_JOBS_FILE_EXECUTOR_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_JOBS_FILE_EXECUTOR_H_

#include <string>

#include "tools/sweep/execute/executor.h"

namespace quillon::sweep {

class JobsFileExecutor final : public Executor {
 public:
  // `path`: the jobs file ("-": standard output), checked here against the
  // inputs the sweep directory records (`run` has checked those as given).
  explicit JobsFileExecutor(std::string path);
  Execution execute(const ExecutionPlan& plan) override;

 private:
  std::string path_;
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_JOBS_FILE_EXECUTOR_H_
