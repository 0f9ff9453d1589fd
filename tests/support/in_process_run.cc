// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/in_process_run.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "quillon/simulation.h"

namespace quillon::testing {

// Runs the simulation inside the test process or as a separate program and gives both results as a
// ProcessOutcome, so they can be compared and printed alike. The in-process way changes directory
// and captures both output streams around run_simulation, then puts them back.
std::ostream& operator<<(std::ostream& os, const ProcessOutcome& outcome) {
  return os << "status " << outcome.exit_status << ", out \"" << outcome.out << "\", err \""
            << outcome.err << "\"";
}

ProcessOutcome run_in_this_process(const ScratchDir& dir, const std::vector<std::string>& args,
                                   OutputOpener* opener) {
  char previous[PATH_MAX];
  if (::getcwd(previous, sizeof previous) == nullptr || ::chdir(dir.path().c_str()) != 0) {
    throw std::runtime_error("cannot change directory");
  }
  std::vector<const char*> argv{"quillon"};
  for (const std::string& word : args) argv.push_back(word.c_str());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run_simulation(static_cast<int>(argv.size()), argv.data(), opener);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  // Without the way back, later relative paths in this process would resolve in the wrong
  // directory, so it stops here.
  if (::chdir(previous) != 0) std::abort();
  // A process's exit status keeps only the low 8 bits: -1 becomes 255 here too.
  return ProcessOutcome{status & 0xFF, std::move(out), std::move(err)};
}

ProcessOutcome run_as_a_process(const ScratchDir& dir, const std::vector<std::string>& args) {
  const RunResult run = run_quillon(dir, args);
  return ProcessOutcome{run.exit_status, run.out, run.err};
}

}  // namespace quillon::testing
