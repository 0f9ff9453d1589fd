// SPDX-License-Identifier: GPL-3.0-or-later
// A whole simulation run, as the quillon program makes it, for the programs
// that make runs in their own process.
#ifndef QUILLON_QUILLON_SIMULATION_H_
#define QUILLON_QUILLON_SIMULATION_H_

#include "quillon/output_opener.h"

namespace quillon {

// The summary file to which every complete run appends its values, in the
// current directory.
inline constexpr char kSummaryPath[] = "data.txt";

// Runs quillon with argv[0..argc) and returns the exit status: 0 after a
// complete run whose output RTP stream was written out cleanly, -1 after the
// usage text, a fatal error (every open stream written out first) or a
// failed write-out. Never ends the process. Each output is opened through
// `opener` (not owned; null: every output to the file of its name).
int run_simulation(int argc, const char* const* argv, OutputOpener* opener = nullptr);

}  // namespace quillon

#endif  // QUILLON_QUILLON_SIMULATION_H_
