// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/run_pool.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>

#include "tools/common/descriptor_io.h"
#include "tools/sweep/execute/process_group_guard.h"
#include "tools/sweep/execute/run_worker.h"

namespace quillon::sweep {

namespace {

constexpr auto kGraceBeforeKill = std::chrono::seconds(3);

void ignore_signal(int) {}

// A job slot's long-lived child, and the run it holds.
struct WorkerSlot {
  RunWorker worker;
  bool busy = false;
  std::size_t index = 0;
  std::string errors_path;  // the run's standard error file
};

// The pool's state between the steps of its loop.
class Pool {
 public:
  Pool(int parallel, const sigset_t& child_mask, int signal_fd,
       const std::function<bool(std::size_t, const RunOutcome&, std::string*)>& finished, PoolResult* result)
      : workers_(static_cast<std::size_t>(parallel)), child_mask_(child_mask), signal_fd_(signal_fd),
        finished_(finished), result_(result) {}

  std::size_t busy() const {
    std::size_t count = running_.size();
    for (const auto& slot : workers_) count += slot.busy ? 1 : 0;
    return count;
  }
  bool start(std::size_t index, const ChildSpec& child);
  void stop();
  void kill_all(int signal_number);
  void wait(int timeout_ms);
  void end_workers();
  bool stopping = false;
  std::chrono::steady_clock::time_point kill_time;

 private:
  bool start_in_worker(std::size_t index, const ChildSpec& child);
  void report(std::size_t index, const RunOutcome& outcome);
  void run_ended(WorkerSlot* slot, int wait_status);
  void worker_ended(WorkerSlot* slot, int wait_status);
  void take_signals();
  void reap_children();

  std::vector<WorkerSlot> workers_;
  std::map<pid_t, std::size_t> running_;  // children of their own: pid -> run index
  sigset_t child_mask_;
  int signal_fd_;
  bool child_ended_ = false;  // a SIGCHLD came in since the last look
  const std::function<bool(std::size_t, const RunOutcome&, std::string*)>& finished_;
  PoolResult* result_;
};

bool Pool::start(std::size_t index, const ChildSpec& child) {
  if (child.in_process) return start_in_worker(index, child);
  const pid_t pid = start_child(child, child_mask_, &result_->error, /*own_process_group=*/true);
  if (pid < 0) return false;
  running_[pid] = index;
  return true;
}

// An idle worker takes the run; a worker that is gone is replaced first.
bool Pool::start_in_worker(std::size_t index, const ChildSpec& child) {
  WorkerSlot* slot = nullptr;
  for (auto& candidate : workers_) {
    if (!candidate.busy && (slot == nullptr || (candidate.worker.alive() && !slot->worker.alive()))) slot = &candidate;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!slot->worker.alive()) {
      std::vector<int> sweep_fds = {signal_fd_};
      for (const auto& other : workers_) {
        if (&other == slot) continue;
        const std::vector<int> ends = other.worker.sweep_ends();
        sweep_fds.insert(sweep_fds.end(), ends.begin(), ends.end());
      }
      if (!slot->worker.start(child_mask_, sweep_fds, &result_->error)) return false;
    }
    if (slot->worker.send(child)) {
      slot->busy = true;
      slot->index = index;
      slot->errors_path =
          child.stderr_path.rfind('/', 0) == 0 ? child.stderr_path : child.directory + "/" + child.stderr_path;
      return true;
    }
    // Gone between two runs: nothing was lost, and a new one takes the run.
    int status = 0;
    tools::wait_for_child(slot->worker.pid(), &status);
    worker_ended(slot, status);
  }
  result_->error = "cannot start a process: a new worker ended before its first run";
  return false;
}

void Pool::stop() {
  if (stopping) return;
  stopping = true;
  kill_time = std::chrono::steady_clock::now() + kGraceBeforeKill;
  kill_all(SIGTERM);
}

void Pool::kill_all(int signal_number) {
  for (const auto& [pid, index] : running_) signal_run(pid, signal_number);
  for (const auto& slot : workers_) {
    if (slot.worker.alive()) ::kill(slot.worker.pid(), signal_number);
  }
}

// A run that ends by a signal after the pool was stopped was stopped by the pool.
void Pool::report(std::size_t index, const RunOutcome& outcome) {
  if (stopping && outcome.kind == RunOutcome::Kind::kSignalled) return;
  if (!finished_(index, outcome, &result_->error)) stop();
}

// The run's standard error goes to its file before the run is reported.
void Pool::run_ended(WorkerSlot* slot, int wait_status) {
  slot->busy = false;
  if (!slot->worker.keep_errors(slot->errors_path, &result_->error)) {
    stop();
    return;
  }
  RunOutcome outcome = outcome_from_wait_status(wait_status);
  slot->worker.add_unkept_outputs(&outcome);
  report(slot->index, outcome);
}

// The worker is gone before the run it held is reported, so that a stop
// that the report causes signals no process of that pid.
void Pool::worker_ended(WorkerSlot* slot, int wait_status) {
  const bool held_run = slot->busy;
  slot->busy = false;
  const bool kept = !held_run || slot->worker.keep_errors(slot->errors_path, &result_->error);
  slot->worker.close();
  slot->worker.forget();
  if (!kept) {
    stop();
  } else if (held_run) {
    // What the run left out, it said in the page that outlives the worker.
    RunOutcome outcome = outcome_from_wait_status(wait_status);
    slot->worker.add_unkept_outputs(&outcome);
    report(slot->index, outcome);
  }
}

void Pool::take_signals() {
  signalfd_siginfo info[8];
  ssize_t n;
  while ((n = ::read(signal_fd_, info, sizeof info)) > 0) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof info[0]; ++i) {
      const int signal_number = static_cast<int>(info[i].ssi_signo);
      if (signal_number == SIGCHLD) {
        child_ended_ = true;
        continue;
      }
      if (!result_->interrupted) {
        result_->interrupted = true;
        result_->signal_number = signal_number;
      }
      stop();
    }
  }
}

// Waits for a signal or a worker's answer, and takes what came in.
void Pool::wait(int timeout_ms) {
  std::vector<pollfd> fds = {{signal_fd_, POLLIN, 0}};
  std::vector<WorkerSlot*> polled;
  for (auto& slot : workers_) {
    if (!slot.worker.alive()) continue;
    fds.push_back({slot.worker.fd(), POLLIN, 0});
    polled.push_back(&slot);
  }
  ::poll(fds.data(), fds.size(), timeout_ms);
  if ((fds[0].revents & POLLIN) != 0) take_signals();
  if (stopping && std::chrono::steady_clock::now() >= kill_time) kill_all(SIGKILL);
  for (std::size_t i = 0; i < polled.size(); ++i) {
    if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    WorkerSlot* slot = polled[i];
    int wait_status = 0;
    if (slot->worker.receive(&wait_status)) {
      run_ended(slot, wait_status);
      continue;
    }
    // The worker closed its end by ending: its status says how.
    tools::wait_for_child(slot->worker.pid(), &wait_status);
    worker_ended(slot, wait_status);
  }
  if (child_ended_) reap_children();
}

// Takes the children that ended: runs of their own, and workers that ended
// without their connection telling yet.
void Pool::reap_children() {
  child_ended_ = false;
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    const auto found = running_.find(pid);
    if (found != running_.end()) {
      const std::size_t index = found->second;
      running_.erase(found);
      report(index, outcome_from_wait_status(status));
      continue;
    }
    for (auto& slot : workers_) {
      if (slot.worker.pid() != pid) continue;
      int wait_status = 0;
      // An answer sent just before the end still counts.
      pollfd answer{slot.worker.fd(), POLLIN, 0};
      if (slot.busy && ::poll(&answer, 1, 0) > 0 && (answer.revents & POLLIN) != 0 &&
          slot.worker.receive(&wait_status)) {
        run_ended(&slot, wait_status);
      }
      worker_ended(&slot, status);
    }
  }
}

// Idle workers end when their connection closes.
void Pool::end_workers() {
  for (auto& slot : workers_) {
    if (!slot.worker.alive()) continue;
    slot.worker.close();
    int status = 0;
    tools::wait_for_child(slot.worker.pid(), &status);
    slot.worker.forget();
  }
}

}  // namespace

PoolResult run_pool(std::size_t count, int parallel,
                    const std::function<bool(std::size_t, ChildSpec*, std::string*)>& make_child,
                    const std::function<bool(std::size_t, const RunOutcome&, std::string*)>& finished,
                    const std::function<void()>& tick) {
  PoolResult result;
  // SIGCHLD gets a handler so that it is never discarded; with the signals
  // blocked they are read one by one from a signalfd, beside the workers' answers.
  struct sigaction child_action {};
  child_action.sa_handler = ignore_signal;
  sigemptyset(&child_action.sa_mask);
  struct sigaction previous_child_action {};
  ::sigaction(SIGCHLD, &child_action, &previous_child_action);
  // A run sent to a worker that has just ended must fail with EPIPE, not end
  // the sweep: a broken pipe is caught (and nothing else changes) unless the
  // caller has seen to it already.
  struct sigaction previous_pipe_action {};
  ::sigaction(SIGPIPE, nullptr, &previous_pipe_action);
  const bool catch_broken_pipe = (previous_pipe_action.sa_flags & SA_SIGINFO) == 0 &&
                                 previous_pipe_action.sa_handler == SIG_DFL;
  if (catch_broken_pipe) {
    struct sigaction pipe_action = child_action;
    pipe_action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &pipe_action, nullptr);
  }

  sigset_t waited;
  sigemptyset(&waited);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&waited, s);
  sigset_t original_mask;
  ::sigprocmask(SIG_BLOCK, &waited, &original_mask);
  const int signal_fd = ::signalfd(-1, &waited, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd < 0) {
    result.error = std::string("cannot wait for signals: ") + std::strerror(errno);
  } else {
    Pool pool(parallel, original_mask, signal_fd, finished, &result);
    std::size_t next = 0;
    while (true) {
      while (!pool.stopping && next < count && static_cast<int>(pool.busy()) < parallel) {
        ChildSpec child;
        if (!make_child(next, &child, &result.error) || !pool.start(next, child)) {
          pool.stop();
          break;
        }
        ++next;
      }
      if (pool.busy() == 0 && (pool.stopping || next >= count)) break;
      pool.wait(200);
      tick();
    }
    pool.end_workers();
    ::close(signal_fd);
  }

  ::sigprocmask(SIG_SETMASK, &original_mask, nullptr);
  ::sigaction(SIGCHLD, &previous_child_action, nullptr);
  if (catch_broken_pipe) ::sigaction(SIGPIPE, &previous_pipe_action, nullptr);
  return result;
}

}  // namespace quillon::sweep
