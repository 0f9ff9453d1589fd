// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/driver_fixtures.h"


namespace quillon::testing {

// Builds the files of a small run and the loss generator's expected log text. rtp_stream fills the
// packets left empty here, and write_run_files takes the pattern and input names from the same
// ParameterFile that it writes as params.txt, so the settings and the files agree.
std::string small_input_stream() { return rtp_stream({{40, 0, ""}, {40, 20, ""}, {40, 40, ""}}); }

void write_run_files(const ScratchDir& dir, const ParameterFile& parameters,
                     const std::string& pattern, const std::string& input) {
  dir.write("params.txt", parameters.text());
  // A name with a folder in it needs that folder to exist already: write does not make one.
  dir.write(parameters.pattern, pattern);
  dir.write(parameters.input, input);
}

std::string loss_generator_log(const std::string& pattern_path, std::int64_t length_bytes,
                               std::int32_t start_position) {
  return "LOSS-GENERATOR: start initialization process\n"
         "LOSS-GENERATOR: reading bit error pattern from binary file " + pattern_path + "\n" +
         "LOSS-GENERATOR: bit error pattern is of length " + std::to_string(length_bytes) +
         " bytes\n" + "LOSS-GENERATOR: starting at byte " + std::to_string(start_position) +
         " in the error pattern\n" + "LOSS-GENERATOR: end initialization process\n";
}

}  // namespace quillon::testing
