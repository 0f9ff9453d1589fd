// Runs a list of child processes, at most a given number at a time, starting
// them in list order. Ctrl-C (SIGINT), SIGTERM and SIGHUP stop the pool: no
// further child is started, the running ones get SIGTERM (SIGKILL after a few
// seconds) and the pool returns once every child has ended.
#ifndef QUILLON_TOOLS_SWEEP_RUN_POOL_H_
#define QUILLON_TOOLS_SWEEP_RUN_POOL_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/sweep/child_process.h"
#include "tools/sweep/run_outcome.h"

namespace quillon::sweep {

struct PoolResult {
  bool interrupted = false;  // a stop signal arrived
  int signal_number = 0;     // which one
  std::string error;         // set when a process could not be made; the pool stopped
};

// Calls `finished(index, outcome)` for every child that ended on its own; a
// child that ends by a signal after the pool was stopped is taken as stopped
// by the pool and not reported. Calls `tick()` at least five times a second.
// REQUIRES: parallel >= 1.
PoolResult run_pool(const std::vector<ChildSpec>& children, int parallel,
                    const std::function<void(std::size_t, const RunOutcome&)>& finished,
                    const std::function<void()>& tick);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RUN_POOL_H_
