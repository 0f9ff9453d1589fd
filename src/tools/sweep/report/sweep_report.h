// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a sweep directory (report_page.h) put together and written:
// the plots chosen for the sweep, then one of each main figure that none of
// them shows, the table of the main figures, and whatever the directory
// holds of times, provenance and snapshots.
#ifndef QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORT_H_
#define QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORT_H_

#include <string>
#include <vector>

#include "tools/sweep/report/factor_plots.h"
#include "tools/sweep/results/condition_summary.h"

namespace quillon::sweep {

inline constexpr const char* kReportFile = "report.html";

// Writes the page to `output_path` (through the shared safe output file).
// False with *error when it cannot be written.
bool write_sweep_report(const std::string& sweep_directory, const Plan& plan,
                        const std::vector<RunRecord>& results,
                        const std::vector<ConditionSummary>& summaries,
                        const std::vector<DrawnPlot>& chosen, const std::string& output_path,
                        std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORT_H_
