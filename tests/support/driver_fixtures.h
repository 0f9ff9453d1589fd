// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures for the end-to-end tests of the driver and the loss generator:
// the files of a complete small run and the log lines to expect.
#ifndef QUILLON_TESTS_SUPPORT_DRIVER_FIXTURES_H_
#define QUILLON_TESTS_SUPPORT_DRIVER_FIXTURES_H_

#include <cstdint>
#include <string>

#include "support/e2e.h"

namespace quillon::testing {

// Three 40-byte packets due at 0, 20 and 40 ms: with the default parameter
// file (64 kbit/s, 640-bit frames, unacknowledged) the run sends 5 frames.
std::string small_input_stream();

// Writes "params.txt" from `parameters`, the pattern file and the input
// stream under the names that `parameters` gives them.
void write_run_files(const ScratchDir& dir, const ParameterFile& parameters = {},
                     const std::string& pattern = std::string(4, '\0'),
                     const std::string& input = small_input_stream());

// The loss generator's log lines after a successful init.
std::string loss_generator_log(const std::string& pattern_path, std::int64_t length_bytes,
                               std::int32_t start_position);

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_DRIVER_FIXTURES_H_
