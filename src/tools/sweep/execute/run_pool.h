// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a number of child processes, at most a given number at a time,
// starting them in order. A child that runs the simulation in process is
// handed to a long-lived worker of its job slot (run_worker.h) instead of a
// process of its own; a run that ends its worker fails alone. Such a run's
// standard error file is written only when the run wrote to it. Ctrl-C
// (SIGINT), SIGTERM and SIGHUP stop the pool: no further child is started,
// the running ones and the workers get SIGTERM (SIGKILL after a few seconds)
// and the pool returns once every child has ended.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_RUN_POOL_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_RUN_POOL_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/sweep/execute/child_process.h"
#include "tools/sweep/execute/run_outcome.h"

namespace quillon::sweep {

struct PoolResult {
  bool interrupted = false;  // a stop signal arrived
  int signal_number = 0;     // which one
  std::string error;         // set when a process could not be made; the pool stopped
};

// Makes child `index` with `make_child` right before starting it, and calls
// `finished(index, outcome)` for every child that ended on its own; a child
// that ends by a signal after the pool was stopped is taken as stopped by the
// pool and not reported. Either hook returning false (with *error set) stops
// the pool as a process that cannot be made does. Calls `tick()` at least five
// times a second. REQUIRES: parallel >= 1.
PoolResult run_pool(std::size_t count, int parallel,
                    const std::function<bool(std::size_t, ChildSpec*, std::string*)>& make_child,
                    const std::function<bool(std::size_t, const RunOutcome&, std::string*)>& finished,
                    const std::function<void()>& tick);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_RUN_POOL_H_
