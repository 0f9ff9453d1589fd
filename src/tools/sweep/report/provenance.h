// SPDX-License-Identifier: GPL-3.0-or-later
// DIR/provenance.json: where a sweep's results came from, for the reader of
// a report and for whoever repeats it. Kept apart from the results, which
// stay the same on every machine.
//
// One JSON object: "program", "version", "commit" (the source's git commit
// when the build was configured, null when unknown), "compiler",
// "build_flags", "host", "cpu_model", "cores", "date" (ISO 8601, UTC),
// "command_line" (its words), "working_directory", and "inputs": one object
// {"role", "name" (as given), "sha256"} per file the experiment reads. The
// sweep that last ran in the directory writes it.
#ifndef QUILLON_TOOLS_SWEEP_REPORT_PROVENANCE_H_
#define QUILLON_TOOLS_SWEEP_REPORT_PROVENANCE_H_

#include <string>
#include <vector>

#include "tools/sweep/plan/experiment_plan.h"

namespace quillon::sweep {

inline constexpr const char* kProvenanceFile = "provenance.json";

// The text of provenance.json (two-space indented, ending in a line break).
std::string provenance_json_text(const std::vector<std::string>& command_line, const std::vector<InputRecord>& inputs);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_PROVENANCE_H_
