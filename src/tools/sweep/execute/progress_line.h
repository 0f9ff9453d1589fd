// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line of a sweep on standard error: runs and conditions done of
// their totals, failures, time elapsed and an estimate of the time left. On a terminal it is
// redrawn in place; elsewhere (a log file, a pipe) a plain line is written at
// each tenth of the runs and at least every 30 seconds, and once at the end.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_PROGRESS_LINE_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_PROGRESS_LINE_H_

#include <chrono>
#include <cstdio>
#include <string>

namespace quillon::sweep {

// "12/40 runs done, 1 failed, 3/10 conditions done, 0:03 elapsed, about 0:07
// left"; the estimate is left out before the first run is done and after the
// last, and taken from the runs done since `done_before` (a resumed sweep);
// without conditions (0) the conditions are left out.
std::string progress_text(int done, int total, int failed, int conditions_done, int conditions, int done_before,
                          double elapsed_seconds);

// "0:07", "12:05", "1:02:03".
std::string clock_text(double seconds);

class ProgressLine {
 public:
  // `stream` is not owned; nothing is written when `enabled` is false.
  // `conditions` 0: the line does not count conditions.
  ProgressLine(std::FILE* stream, bool enabled, bool terminal, int total, int conditions = 0, int done_before = 0);

  // Shows the state; on a terminal at most ten times a second.
  void update(int done, int failed, int conditions_done = 0);
  // Shows the final state and ends the line.
  void finish(int done, int failed, int conditions_done = 0);

 private:
  void draw(int done, int failed, int conditions_done);

  std::FILE* stream_;
  bool enabled_;
  bool terminal_;
  int total_;
  int conditions_;
  int done_before_;
  int last_tenth_ = -1;        // the tenth of the runs last shown as a plain line
  bool drawn_on_terminal_ = false;
  int drawn_done_ = -1;         // the state last drawn
  int drawn_failed_ = -1;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_PROGRESS_LINE_H_
