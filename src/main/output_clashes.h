// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs of a run that would destroy a file it reads or another output.
//
// Before anything is created, emptied or appended, the driver compares the
// run's outputs (log report, statistics file, output stream, "data.txt" in the
// current directory, in this order) with its inputs (parameter file, pattern,
// input stream, in this order) and with each other, by the rule of
// common/same_file.h (so log.txt and ./log.txt are one file before either
// exists, and so are a dangling link and its target). A name left empty (its
// line did not scan) is left out: the run's own checks report it later.
#ifndef QUILLON_MAIN_OUTPUT_CLASHES_H_
#define QUILLON_MAIN_OUTPUT_CLASHES_H_

#include <string>

#include "common/parameter_file.h"

namespace quillon {

// Ends the run with "!!error in module MAIN: file %s is an input of this run
// and cannot be written" at the first output (in the order above) that is one
// of the inputs, or else with "!!error in module MAIN: files %s and %s are the
// same file: every output of a run needs its own" at the first pair of outputs
// that are one file (the earlier output first). Two outputs into one character
// device, such as a null device, are no clash: neither can destroy the other. `parameters` has the -e, -i
// and -o overrides in place.
void check_output_clashes(const std::string& parameter_path, const RunParameters& parameters);

}  // namespace quillon

#endif  // QUILLON_MAIN_OUTPUT_CLASHES_H_
