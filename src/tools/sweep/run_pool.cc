/*
 * Keeps up to `parallel` child processes going from a single loop without threads. Each pass fills
 * the free places through make_child and start_child, waits briefly for a signal, reaps the
 * children that have ended, hands their outcomes to finished and calls tick. A stop signal, a
 * child that could not be made and a false from finished all lead to the same stopping state, in
 * which the loop goes on until `running` is empty. The caller's signal mask and SIGCHLD action are
 * put back at the end.
 */
#include "tools/sweep/run_pool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <sys/wait.h>

namespace quillon::sweep {

namespace {

constexpr auto kGraceBeforeKill = std::chrono::seconds(3);

void ignore_signal(int) {}

}  // namespace

PoolResult run_pool(std::size_t count, int parallel,
                    const std::function<bool(std::size_t, ChildSpec*, std::string*)>& make_child,
                    const std::function<bool(std::size_t, const RunOutcome&, std::string*)>& finished,
                    const std::function<void()>& tick) {
  PoolResult result;
  // SIGCHLD gets a handler so that it is never discarded; with the signals
  // blocked they are taken one by one by sigtimedwait below.
  struct sigaction child_action {};
  child_action.sa_handler = ignore_signal;
  sigemptyset(&child_action.sa_mask);
  struct sigaction previous_child_action {};
  ::sigaction(SIGCHLD, &child_action, &previous_child_action);

  sigset_t waited;
  sigemptyset(&waited);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&waited, s);
  sigset_t original_mask;
  ::sigprocmask(SIG_BLOCK, &waited, &original_mask);

  std::map<pid_t, std::size_t> running;  // pid -> index into children
  std::size_t next = 0;
  bool stopping = false;
  std::chrono::steady_clock::time_point kill_time;

  auto stop = [&](int signal_number) {
    if (!stopping) {
      stopping = true;
      kill_time = std::chrono::steady_clock::now() + kGraceBeforeKill;
      // Runs once, on the first reason to stop; later ones neither repeat SIGTERM nor put off
      // kill_time.
      for (const auto& [pid, index] : running) ::kill(pid, SIGTERM);
    }
    (void)signal_number;
  };

  while (true) {
    while (!stopping && next < count && static_cast<int>(running.size()) < parallel) {
      ChildSpec child;
      const pid_t pid =
          make_child(next, &child, &result.error) ? start_child(child, original_mask, &result.error) : -1;
      if (pid < 0) {
        stop(0);
        break;
      }
      running[pid] = next++;
    }
    if (running.empty() && (stopping || next >= count)) break;

    // The 200 ms limit keeps tick() and the kill deadline going when no signal arrives.
    timespec timeout{0, 200 * 1000 * 1000};
    siginfo_t info;
    const int signal_number = ::sigtimedwait(&waited, &info, &timeout);
    if (signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP) {
      if (!result.interrupted) {
        result.interrupted = true;
        result.signal_number = signal_number;
      }
      stop(signal_number);
    }
    if (stopping && std::chrono::steady_clock::now() >= kill_time) {
      for (const auto& [pid, index] : running) ::kill(pid, SIGKILL);
    }

    int status = 0;
    pid_t pid;
    // Pending SIGCHLDs merge into one, so a single signal may stand for several ended children;
    // the loop reaps until none is left.
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      const auto found = running.find(pid);
      if (found == running.end()) continue;
      const std::size_t index = found->second;
      running.erase(found);
      const RunOutcome outcome = outcome_from_wait_status(status);
      // A child that exits by itself after the stop is still reported, as its result is complete.
      if (stopping && outcome.kind == RunOutcome::Kind::kSignalled) continue;
      if (!finished(index, outcome, &result.error)) stop(0);
    }
    tick();
  }

  ::sigprocmask(SIG_SETMASK, &original_mask, nullptr);
  ::sigaction(SIGCHLD, &previous_child_action, nullptr);
  return result;
}

}  // namespace quillon::sweep
