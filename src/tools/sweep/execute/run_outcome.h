// SPDX-License-Identifier: GPL-3.0-or-later
// How a run ended, as the sweep records it in the first line of the run's
// status file ("exit N" or "signal N") and reads it back. A run directory
// without a status file holds a run that never finished.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_RUN_OUTCOME_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_RUN_OUTCOME_H_

#include <string>

namespace quillon::sweep {

struct RunOutcome {
  enum class Kind { kNotRun, kExited, kSignalled };
  Kind kind = Kind::kNotRun;
  int code = 0;  // exit status or signal number

  // For a run made in a worker of the pool, what it did with the outputs it
  // was let leave out (unkept_outputs.h): the file in memory that holds
  // the output stream it wrote there instead of its file (-1: the stream went
  // to its file, if anywhere), and whether its log report went nowhere.
  int output_stream_fd = -1;
  bool log_report_left_out = false;
  // Made in a worker: its standard error file is there only when the run wrote to it.
  bool in_worker = false;

  bool succeeded() const { return kind == Kind::kExited && code == 0; }
  // For people: "exit status 255", "killed by signal 9", "did not finish".
  std::string describe() const;
  // For the CSV column: "0", "255", "signal 9", "not finished".
  std::string column_text() const;
};

// From the status that waitpid reports.
RunOutcome outcome_from_wait_status(int wait_status);

// The status file's text, and back; parse returns false on any other text.
std::string status_file_text(const RunOutcome& outcome);
bool parse_status_file_text(const std::string& text, RunOutcome* outcome);

// The line that explains a failure: the last non-empty line of the run's
// standard error, without its line break; empty when there is none.
std::string last_error_line(const std::string& stderr_text);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_RUN_OUTCOME_H_
