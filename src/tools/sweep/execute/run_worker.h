// SPDX-License-Identifier: GPL-3.0-or-later
// A long-lived child of the sweep that runs simulations in its own process,
// one after the other, so that a run costs no fork. The sweep sends it one
// run at a time (a ChildSpec with in_process set); the worker enters the
// run's directory, sends standard output to the run's file, runs the
// simulation as quillon's main would, writes out everything it printed, and
// answers with the status that waitpid would report for the run made in a
// child of its own. Its standard error is a file in memory shared with the
// sweep, which writes it to the run's file after the run (also when the run
// killed the worker) only when the run wrote something there: most runs write
// nothing, and a file made and removed again costs more than the run. A run that kills its worker fails alone: the worker's
// own wait status is that run's outcome, and the next run gets a new worker.
// A run that asks for it writes its output stream to a second file in memory
// (where its name would be a new file), which the sweep reads by a path of its
// own, and says so, as the log report it left out, in a page shared with the
// sweep, so that the sweep knows also when the run killed the worker. Both
// outlast the worker and serve the next worker of the slot.
// The worker ends with the sweep, and when the sweep closes its end.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_RUN_WORKER_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_RUN_WORKER_H_

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/sweep/execute/child_process.h"
#include "tools/sweep/execute/memory_file.h"
#include "tools/sweep/execute/run_outcome.h"

namespace quillon::sweep {

class RunWorker {
 public:
  // Forks the worker with the signal mask `child_mask`; the worker closes
  // `sweep_fds` (the sweep's ends of its other workers and the like), so that
  // each worker sees the end of its own connection only. False with *error
  // when no process could be made.
  bool start(const sigset_t& child_mask, const std::vector<int>& sweep_fds, std::string* error);
  // Hands the worker a run. False when the worker is gone.
  bool send(const ChildSpec& child);
  // What the run that ended did with its outputs, and that it was made in a
  // worker (RunOutcome's fields).
  void add_unkept_outputs(RunOutcome* outcome) const;
  // The wait status of the run the worker finished, when one has come in:
  // true with *wait_status set; false when the worker has ended instead.
  bool receive(int* wait_status);
  // Once the run has ended (answered, or ended its worker): what it wrote to
  // standard error goes to `path`, unless it wrote nothing, and the worker's
  // standard error is emptied for the next run. False with *error when the
  // file cannot be written.
  bool keep_errors(const std::string& path, std::string* error);
  // Closes the sweep's ends of the pipes and of its standard error; an idle
  // worker then ends. The output file and the shared page stay for the slot's next worker.
  void close();
  bool alive() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The end the worker's answers come from (readable, or closed when it ends).
  int fd() const { return fd_; }
  // Every descriptor the sweep holds for this worker, which other children close.
  std::vector<int> sweep_ends() const;
  void forget() { pid_ = -1; }

  RunWorker() = default;
  RunWorker(const RunWorker&) = delete;
  RunWorker& operator=(const RunWorker&) = delete;
  ~RunWorker();

 private:
  // Makes the output file and the shared page unless they are there; false
  // (and no output in memory) when the system gives none.
  bool make_unkept_outputs();

  pid_t pid_ = -1;
  int fd_ = -1;       // the answers
  int runs_fd_ = -1;  // the runs, to the worker
  MemoryFile errors_;  // the worker's standard error
  MemoryFile output_;  // the runs' output streams
  bool output_usable_ = false;  // output_ is open and the sweep can read it by name
  bool output_written_ = false;  // output_ may hold a run's stream
  UnkeptOutputs* shared_ = nullptr;  // the shared page
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_RUN_WORKER_H_
