// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program in a directory of its own with its standard output and
// standard error sent to files, and waiting for it. The child is either a new
// program (fork, exec) or a simulation run inside the forked child itself
// (fork, quillon's run_simulation), which spares the program's start-up.
// Either way the child ends when the process that started it ends. The pool
// runs its in-process runs in long-lived workers instead (run_worker.h).
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_CHILD_PROCESS_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_CHILD_PROCESS_H_

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/sweep/execute/run_outcome.h"
#include "tools/sweep/execute/unkept_outputs.h"

namespace quillon::sweep {

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the program, a name with a '/'
  std::string directory;          // working directory of the child
  std::string stdout_path;        // relative to `directory`, or absolute
  std::string stderr_path;
  // True: the child runs the simulation with `argv` itself, as quillon's main
  // would, instead of starting the program argv[0]. Its exit status, files and
  // output are those of `quillon argv[1..]` run in `directory`.
  bool in_process = false;
  // False for an in-process run whose log report nobody keeps: it then goes
  // nowhere where it can (quillon's run_simulation says when).
  bool log_report_wanted = true;
  // True for an in-process run whose output stream is read once and removed:
  // a worker (run_worker.h) then has it written to a file in memory where it
  // can. Other children write it to its file.
  bool output_stream_in_memory = false;
};

// Starts the child with the signal mask `child_mask` (the mask the sweep had
// before it blocked its own signals). Returns its pid, or -1 with *error set
// when no process could be made. A program that cannot be started, or a
// directory or output that cannot be set up, ends the child with status 127
// and a line saying so in the child's standard error (or the sweep's, when
// the child's own cannot be created).
// With `own_process_group`, a child that starts a program runs it in a
// process group of its own, guarded so that the whole group ends with the
// sweep (process_group_guard.h); the pid returned leads that group.
pid_t start_child(const ChildSpec& child, const sigset_t& child_mask, std::string* error,
                  bool own_process_group = false);

// Starts the child and waits for it.
RunOutcome run_child(const ChildSpec& child, std::string* error);

// The steps of a child, for the long-lived children of run_worker.h too.

// A child outlives a sweep that is killed outright unless the kernel ends it
// too. The sweep may have ended before the request took hold: then the child
// has a new parent already and ends itself (status 127).
void end_with_parent(pid_t parent);
// What exec would do to the signal handlers: each caught signal goes back to
// its default action (ignored ones stay ignored). Only the signals that a
// program like the sweep catches are looked at: a system call each, and the
// run is meant to cost as little more than the simulation as can be.
void reset_caught_signals();
// Makes `fd` the descriptor `target` and closes the original.
void move_descriptor(int fd, int target);
// Enters the child's directory and sends standard output and error to its
// files (an empty stderr_path leaves standard error as it is). False, with the reason written to the child's standard error (to
// `sweep_stderr` when that one cannot be made), when a step fails.
bool set_up_child_files(const ChildSpec& child, int sweep_stderr);
// The child's argv as exec and run_simulation take it (null at the end).
std::vector<char*> argv_of(const ChildSpec& child);
// The simulation `quillon argv[1..]` in this process, as quillon's main runs
// it, with everything it printed written out; its exit status. `unkept` as
// quillon's run_simulation takes it.
int run_simulation_in_this_process(const std::vector<char*>& argv, UnkeptOutputs* unkept);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_CHILD_PROCESS_H_
