// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/process_group_guard.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tools/sweep/execute/child_process.h"

namespace quillon::sweep {

namespace {

// Ends this process as the run ended: the same exit code, or the same signal.
[[noreturn]] void end_as(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), signal_number);
    ::_exit(128 + signal_number);
  }
  ::_exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 127);
}

}  // namespace

void run_in_own_process_group(pid_t sweep) {
  if (::setpgid(0, 0) != 0) ::_exit(127);
  const pid_t guard = ::getpid();
  // The guard takes its signals one by one: the run's end, the sweep's end
  // (SIGHUP, its parent-death signal), and the stop signals the sweep sends
  // the group, which are the run's to act on.
  sigset_t watched;
  sigemptyset(&watched);
  for (const int s : {SIGCHLD, SIGHUP, SIGINT, SIGTERM, SIGQUIT}) sigaddset(&watched, s);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &watched, &before);
  if (::prctl(PR_SET_PDEATHSIG, SIGHUP) != 0 || ::getppid() != sweep) ::_exit(127);
  const pid_t run = ::fork();
  if (run < 0) ::_exit(127);
  if (run == 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    end_with_parent(guard);
    return;
  }
  for (;;) {
    int wait_status = 0;
    if (::waitpid(run, &wait_status, WNOHANG) == run) {
      ::kill(-guard, SIGTERM);  // the run's leftovers; the guard has SIGTERM blocked
      end_as(wait_status);
    }
    siginfo_t info;
    if (::sigwaitinfo(&watched, &info) == SIGHUP && ::getppid() != sweep) ::kill(-guard, SIGKILL);
  }
}

void signal_run(pid_t pid, int signal_number) {
  if (::kill(-pid, signal_number) != 0) ::kill(pid, signal_number);
}

}  // namespace quillon::sweep
