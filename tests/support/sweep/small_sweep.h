// SPDX-License-Identifier: GPL-3.0-or-later
// For the sweep's end-to-end tests: quillon-sweep run in a scratch directory,
// and a small stream to sweep over. The test program defines SWEEP_BINARY.
#ifndef QUILLON_TESTS_SUPPORT_SWEEP_SMALL_SWEEP_H_
#define QUILLON_TESTS_SUPPORT_SWEEP_SMALL_SWEEP_H_

#include <string>
#include <vector>

#include "support/e2e.h"

namespace quillon::sweep::testing {

// quillon-sweep with `args`, run in `dir`.
inline quillon::testing::RunResult run_sweep(const quillon::testing::ScratchDir& dir,
                                             std::vector<std::string> args) {
  args.insert(args.begin(), SWEEP_BINARY);
  return quillon::testing::run_program(dir, args);
}

// One second of a small stream: 50 packets of 40 bytes, one every 20 ms.
inline std::string one_second_stream() {
  std::vector<quillon::testing::RecordSpec> records;
  for (int i = 0; i < 50; ++i) records.push_back({40, 20 * i, ""});
  return quillon::testing::rtp_stream(records);
}

}  // namespace quillon::sweep::testing

#endif  // QUILLON_TESTS_SUPPORT_SWEEP_SMALL_SWEEP_H_
