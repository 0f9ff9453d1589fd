// SPDX-License-Identifier: GPL-3.0-or-later
// A run in a process group of its own, so that nothing it starts outlives
// the sweep.
//
// A program given with --quillon may start programs of its own (a script
// does). Ending the run's process alone would leave those running under
// PID 1, and a sweep killed outright (SIGKILL) can end nothing itself. So the
// pool's child becomes the leader of a new process group and stays as its
// guard, and the run goes on in a new process in that group:
// - the sweep signals the whole group (kill(-pid)) to stop a run;
// - when the sweep ends, also by SIGKILL, the guard learns it from its
//   parent-death signal and kills the whole group;
// - when the run ends, its leftover processes get SIGTERM, and the guard ends
//   with the run's status (exit code or signal), so the sweep sees the run's.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_PROCESS_GROUP_GUARD_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_PROCESS_GROUP_GUARD_H_

#include <sys/types.h>

namespace quillon::sweep {

// Called in a child just forked by `sweep`: returns in the run's process
// (whose parent-death signal is SIGKILL, from the guard); the calling
// process stays the guard until the run ends and never returns. A failure
// to set it up ends the child with status 127.
void run_in_own_process_group(pid_t sweep);

// Sends `signal_number` to the process group led by `pid`, or to `pid`
// alone when it leads none (yet).
void signal_run(pid_t pid, int signal_number);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_PROCESS_GROUP_GUARD_H_
