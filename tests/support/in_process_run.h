// SPDX-License-Identifier: GPL-3.0-or-later
// A run of quillon made in this process, beside the same run made by the
// program in a process of its own, so that tests can require both to leave
// the same: exit status, standard output and error (the files are the
// caller's to compare).
//
//   const ProcessOutcome by_hand = run_as_a_process(dir, {"params.txt"});
//   EXPECT_EQ(run_in_this_process(other_dir, {"params.txt"}), by_hand);
#ifndef QUILLON_TESTS_SUPPORT_IN_PROCESS_RUN_H_
#define QUILLON_TESTS_SUPPORT_IN_PROCESS_RUN_H_

#include <ostream>
#include <string>
#include <vector>

#include "quillon/output_opener.h"
#include "support/e2e.h"

namespace quillon::testing {

struct ProcessOutcome {
  int exit_status = 0;  // 0..255 as the shell sees it
  std::string out;
  std::string err;
  bool operator==(const ProcessOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ProcessOutcome& outcome);

// run_simulation with "quillon" and `args` in `dir` (the current directory
// for the run, restored after it), every output opened through `opener`
// (null: the files of their names).
ProcessOutcome run_in_this_process(const ScratchDir& dir, const std::vector<std::string>& args,
                                   OutputOpener* opener = nullptr);

// The quillon program with `args` in `dir`.
ProcessOutcome run_as_a_process(const ScratchDir& dir, const std::vector<std::string>& args);

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_IN_PROCESS_RUN_H_
