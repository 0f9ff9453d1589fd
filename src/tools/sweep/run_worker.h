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
// The worker ends with the sweep, and when the sweep closes its end.
#ifndef QUILLON_TOOLS_SWEEP_RUN_WORKER_H_
#define QUILLON_TOOLS_SWEEP_RUN_WORKER_H_

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/sweep/child_process.h"
#include "tools/sweep/memory_file.h"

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
  // The wait status of the run the worker finished, when one has come in:
  // true with *wait_status set; false when the worker has ended instead.
  bool receive(int* wait_status);
  // Once the run has ended (answered, or ended its worker): what it wrote to
  // standard error goes to `path`, unless it wrote nothing, and the worker's
  // standard error is emptied for the next run. False with *error when the
  // file cannot be written.
  bool keep_errors(const std::string& path, std::string* error);
  // Closes the sweep's ends; an idle worker then ends.
  void close();
  bool alive() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int fd() const { return fd_; }
  int errors_fd() const { return errors_.fd(); }
  void forget() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  MemoryFile errors_;  // the worker's standard error
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RUN_WORKER_H_
