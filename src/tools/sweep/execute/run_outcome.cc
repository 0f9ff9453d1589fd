// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/run_outcome.h"

#include <sys/wait.h>

namespace quillon::sweep {

// Turns the status that waitpid reports into a RunOutcome, and a RunOutcome into text and back.
// The two status-file functions must agree on the words and the space after them, since one reads
// what the other writes; only kind and code travel that way, not what a worker left out. The texts
// for people are built apart and are not parsed here.
std::string RunOutcome::describe() const {
  switch (kind) {
    case Kind::kExited:
      return "exit status " + std::to_string(code);
    case Kind::kSignalled:
      return "killed by signal " + std::to_string(code);
    case Kind::kNotRun:
      break;
  }
  return "did not finish";
}

std::string RunOutcome::column_text() const {
  switch (kind) {
    case Kind::kExited:
      return std::to_string(code);
    case Kind::kSignalled:
      return "signal " + std::to_string(code);
    case Kind::kNotRun:
      break;
  }
  return "not finished";
}

RunOutcome outcome_from_wait_status(int wait_status) {
  if (WIFEXITED(wait_status)) return {RunOutcome::Kind::kExited, WEXITSTATUS(wait_status)};
  if (WIFSIGNALED(wait_status)) return {RunOutcome::Kind::kSignalled, WTERMSIG(wait_status)};
  // A status that is neither an exit nor a death by signal, such as a stopped child's, stays
  // kNotRun.
  return {};
}

std::string status_file_text(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kExited:
      return "exit " + std::to_string(outcome.code) + "\n";
    case RunOutcome::Kind::kSignalled:
      return "signal " + std::to_string(outcome.code) + "\n";
    case RunOutcome::Kind::kNotRun:
      break;
  }
  return "";
}

// Sets *outcome only on success, and then as a whole, so its worker fields return to their
// defaults.
bool parse_status_file_text(const std::string& text, RunOutcome* outcome) {
  // The first line says how the run ended; lines after it are the sweep's figures.
  std::string body = text.substr(0, text.find('\n'));
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) body.pop_back();
  RunOutcome::Kind kind;
  std::string digits;
  if (body.rfind("exit ", 0) == 0) {
    kind = RunOutcome::Kind::kExited;
    digits = body.substr(5);
  } else if (body.rfind("signal ", 0) == 0) {
    kind = RunOutcome::Kind::kSignalled;
    digits = body.substr(7);
  } else {
    return false;
  }
  // At most three digits keep the code at 999 or below, so the sum cannot overflow.
  if (digits.empty() || digits.size() > 3) return false;
  int code = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    code = code * 10 + (c - '0');
  }
  *outcome = RunOutcome{kind, code};
  return true;
}

std::string last_error_line(const std::string& stderr_text) {
  std::size_t end = stderr_text.size();
  while (end > 0) {
    // Walks back one line at a time: "a\n\n" gives an empty line at end 3, another at end 2, then
    // "a" at end 1.
    const std::size_t newline = stderr_text.rfind('\n', end - 1);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::string line = stderr_text.substr(begin, end - begin);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) return line;
    if (newline == std::string::npos) break;
    end = newline;
  }
  return "";
}

}  // namespace quillon::sweep
