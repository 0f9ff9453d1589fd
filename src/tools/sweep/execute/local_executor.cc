// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/local_executor.h"

#include <sched.h>
#include <unistd.h>

#include <map>

#include "tools/common/cli.h"
#include "tools/sweep/execute/run_pool.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/sweep_directory.h"

namespace quillon::sweep {

namespace {

// The runs of one execution, as the pool starts and ends them, and what the
// progress line counts of them.
class LocalRuns {
 public:
  explicit LocalRuns(const ExecutionPlan& plan)
      : plan_(plan),
        jobs_(plan.todo.size()),
        left_(plan.plan.conditions.size(), 0),
        done_(plan.runs_done_before()) {}

  // Finds every run's files, and counts the conditions none of whose runs is left.
  bool load(std::string* error) {
    std::map<int, RunParameters> read;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      if (!jobs_[i].load(plan_.directory, plan_.plan, plan_.todo[i], plan_.job, error, &read))
        return false;
      ++left_[static_cast<std::size_t>(run(i).condition - 1)];
    }
    for (int count : left_) conditions_done_ += count == 0 ? 1 : 0;
    return true;
  }

  // A run on a generated pattern goes whole to a `job` child; any other is
  // prepared here, and its simulation goes to the pool.
  bool start(std::size_t index, ChildSpec* child, std::string* error) {
    if (jobs_[index].generated()) {
      *child = ChildSpec{job_argv(plan_.program, plan_.directory, run(index).number, plan_.job),
                         plan_.directory + "/" + run(index).directory, "/dev/null",
                         kRunJobErrorsFile, false};
      return make_directories(child->directory, error);
    }
    if (!jobs_[index].prepare(error)) return false;
    *child = jobs_[index].child();
    return true;
  }

  // A whole job recorded its run itself; any other run is finished here.
  bool ended(std::size_t index, const RunOutcome& outcome, std::string* error) {
    bool succeeded = false;
    if (jobs_[index].generated()) {
      succeeded = run_succeeded(plan_.directory, run(index));
    } else {
      if (!jobs_[index].finish(outcome, error)) return false;
      succeeded = outcome.succeeded();
    }
    ++done_;
    if (!succeeded) ++failed_;
    if (--left_[static_cast<std::size_t>(run(index).condition - 1)] == 0) ++conditions_done_;
    return true;
  }

  void show(ProgressLine* progress, bool last) const {
    if (last) {
      progress->finish(done_, failed_, conditions_done_);
    } else {
      progress->update(done_, failed_, conditions_done_);
    }
  }
  int done() const { return done_; }

 private:
  const PlannedRun& run(std::size_t index) const {
    return plan_.plan.runs[static_cast<std::size_t>(plan_.todo[index] - 1)];
  }

  const ExecutionPlan& plan_;
  std::vector<RunJob> jobs_;
  std::vector<int> left_;  // per condition: its runs not yet ended
  int done_;               // runs ended, those of an earlier try included
  int failed_ = 0;
  int conditions_done_ = 0;
};

}  // namespace

LocalExecutor::LocalExecutor(int parallel) : parallel_(parallel) {}

Execution LocalExecutor::execute(const ExecutionPlan& plan) {
  Execution result;
  LocalRuns runs(plan);
  if (!runs.load(&result.error)) return result;
  ProgressLine progress = progress_line(plan, static_cast<int>(plan.plan.conditions.size()));
  const PoolResult pool = run_pool(
      plan.todo.size(), parallel_ > 0 ? parallel_ : available_cores(),
      [&](std::size_t index, ChildSpec* child, std::string* error) {
        return runs.start(index, child, error);
      },
      [&](std::size_t index, const RunOutcome& outcome, std::string* error) {
        return runs.ended(index, outcome, error);
      },
      [&] { runs.show(&progress, false); });
  runs.show(&progress, true);
  result.error = pool.error;
  if (pool.error.empty() && pool.interrupted) {
    tools::note("interrupted by signal " + std::to_string(pool.signal_number) + "; " +
                std::to_string(runs.done()) + " of " + std::to_string(plan.plan.runs.size()) +
                " runs finished; quillon-sweep collect " + tools::shell_quote(plan.directory) +
                " reports on them, and the same command with --resume finishes the sweep");
    result.interrupted = true;
  }
  return result;
}

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace quillon::sweep
