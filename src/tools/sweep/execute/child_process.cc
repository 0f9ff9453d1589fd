// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quillon/simulation.h"
#include "tools/common/descriptor_io.h"
#include "tools/sweep/execute/process_group_guard.h"

namespace quillon::sweep {

namespace {

// Says to fd why the child cannot go on; false, for the caller to return.
bool child_failure(int fd, const std::string& what) {
  // The reason comes from errno, so this has to run before another call can overwrite it.
  tools::write_all(fd, "quillon-sweep: " + what + ": " + std::strerror(errno) + "\n");
  return false;
}

// Uses _exit rather than exit, so the exit handlers and stdio buffers copied from the sweep by
// fork are not run or flushed in the child.
[[noreturn]] void fail_in_child(const std::string& what) {
  child_failure(STDERR_FILENO, what);
  ::_exit(127);
}

// The opened descriptor closes on exec, but a copy that dup2 puts on a standard number does not
// carry that flag and reaches the new program.
int open_output(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace

// The request comes before the parent check: a parent that dies between the two is caught by the
// check, while the reverse order would leave a gap.
void end_with_parent(pid_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
}

void reset_caught_signals() {
  for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGPIPE, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGWINCH}) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) != 0) continue;
    // With SA_SIGINFO the handler is held as sa_sigaction, so the flag alone marks the signal as
    // caught.
    const bool caught = (action.sa_flags & SA_SIGINFO) != 0 ||
                        (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
    if (caught) ::signal(signal_number, SIG_DFL);
  }
}

void move_descriptor(int fd, int target) {
  // Without this return the close below would close the target itself.
  if (fd == target) return;
  ::dup2(fd, target);
  ::close(fd);
}

// The directory is entered first because the output paths may be relative to it. Standard error is
// replaced before standard output is opened, so a failure of the latter lands in the child's own
// error file.
bool set_up_child_files(const ChildSpec& child, int sweep_stderr) {
  if (::chdir(child.directory.c_str()) != 0) return child_failure(sweep_stderr, "cannot enter " + child.directory);
  if (!child.stderr_path.empty()) {
    const int err = open_output(child.stderr_path);
    if (err < 0) return child_failure(sweep_stderr, "cannot create " + child.stderr_path);
    move_descriptor(err, STDERR_FILENO);
  }
  const int out = open_output(child.stdout_path);
  if (out < 0) return child_failure(STDERR_FILENO, "cannot create " + child.stdout_path);
  move_descriptor(out, STDOUT_FILENO);
  return true;
}

// The pointers borrow the strings of `child`, which must outlive the result and stay unchanged.
std::vector<char*> argv_of(const ChildSpec& child) {
  std::vector<char*> argv;
  for (const auto& word : child.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int run_simulation_in_this_process(const std::vector<char*>& argv, UnkeptOutputs* unkept) {
  UnkeptOutputOpener opener(unkept);
  const int status =
      quillon::run_simulation(static_cast<int>(argv.size()) - 1, argv.data(), &opener);
  std::fflush(nullptr);
  // Keeps the eight bits that an exit status can carry, so a return of -1 becomes 255.
  return status & 0xFF;
}

namespace {

// The simulation, as quillon's main runs it; everything it printed is
// written out before the child ends.
[[noreturn]] void run_simulation_here(const std::vector<char*>& argv, bool log_report_wanted) {
  UnkeptOutputs unkept;
  unkept.log_report_wanted = log_report_wanted;
  ::_exit(run_simulation_in_this_process(argv, &unkept));
}

}  // namespace

pid_t start_child(const ChildSpec& child, const sigset_t& child_mask, std::string* error,
                  bool own_process_group) {
  const std::vector<char*> argv = argv_of(child);
  // Whatever the sweep has buffered must not be written a second time by the child.
  std::fflush(nullptr);
  // Taken before the fork, since a child asking later could already see a new parent.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    return -1;
  }
  // An in-process child gets no group of its own, even when the caller asks for one.
  const bool guarded = own_process_group && !child.in_process;
  if (pid > 0) {
    // Also here, so that the group is there before the sweep may signal it.
    if (guarded) ::setpgid(pid, pid);
    return pid;
  }

  // The child: this process has one thread, so everything here is safe.
  end_with_parent(parent);
  if (guarded) run_in_own_process_group(parent);
  // Done while signals are still blocked, so that one arriving early cannot reach a handler of the
  // sweep once the mask changes. A started program needs no such step, as exec resets caught
  // signals.
  if (child.in_process) reset_caught_signals();
  ::sigprocmask(SIG_SETMASK, &child_mask, nullptr);
  if (!set_up_child_files(child, STDERR_FILENO)) ::_exit(127);
  const int in = ::open("/dev/null", O_RDONLY);
  if (in >= 0) move_descriptor(in, STDIN_FILENO);
  if (child.in_process) run_simulation_here(argv, child.log_report_wanted);
  ::execv(argv[0], argv.data());
  // Reached only when execv fails, since on success it does not return.
  fail_in_child("cannot run " + child.argv[0]);
}

RunOutcome run_child(const ChildSpec& child, std::string* error) {
  // A null new set changes nothing and only reads the mask, which the child then gets unchanged.
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  const pid_t pid = start_child(child, mask, error);
  if (pid < 0) return {};
  int status = 0;
  if (!tools::wait_for_child(pid, &status)) {
    *error = std::string("cannot wait for ") + child.argv[0] + ": " + std::strerror(errno);
    return {};
  }
  return outcome_from_wait_status(status);
}

}  // namespace quillon::sweep
