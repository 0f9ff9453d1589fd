// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/executor.h"

#include <unistd.h>

#include <cstdio>

namespace quillon::sweep {

std::string jobs_text(const ExecutionPlan& plan) {
  std::string text;
  for (int number : plan.todo) {
    text += job_command(plan.program, plan.directory, number, plan.job) + "\n";
  }
  return text;
}

// With 10 planned runs and 4 to do, the line starts at 6 of 10.
ProgressLine progress_line(const ExecutionPlan& plan, int conditions) {
  return ProgressLine(stderr, !plan.quiet, ::isatty(STDERR_FILENO) != 0,
                      static_cast<int>(plan.plan.runs.size()), conditions, plan.runs_done_before());
}

}  // namespace quillon::sweep
