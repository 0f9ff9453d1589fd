// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/jobs_file_executor.h"

#include <utility>

#include "tools/common/cli.h"
#include "tools/common/same_file.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/sweep_directory.h"
#include "tools/sweep/plan/sweep_inputs.h"

namespace quillon::sweep {

// Hands the pending runs out as a file of commands instead of making them. The run directories
// come first, then the check of the path, then the write; a step that fails returns its error at
// once, with handed_out still false.
JobsFileExecutor::JobsFileExecutor(std::string path) : path_(std::move(path)) {}

Execution JobsFileExecutor::execute(const ExecutionPlan& plan) {
  Execution result;
  if (!make_run_directories(plan.directory, plan.plan, plan.todo, &result.error)) return result;
  // Has to come before the write, which could otherwise replace an input that the listed commands
  // still need.
  if (!tools::check_output_is_no_input(path_, recorded_inputs(plan.directory, plan.plan),
                                       &result.error)) {
    result.error = "--emit-jobs: " + result.error;
    return result;
  }
  if (!write_output_file(path_, jobs_text(plan), &result.error)) return result;
  tools::note("wrote " + std::to_string(plan.todo.size()) + " commands to " + path_ +
              "; run them (for example: parallel < " + tools::shell_quote(path_) +
              "), then: quillon-sweep collect " + tools::shell_quote(plan.directory));
  result.handed_out = true;
  return result;
}

}  // namespace quillon::sweep
