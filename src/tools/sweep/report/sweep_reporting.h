// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a sweep from its run directories (runs.csv, summary.csv, the
// plots, the report page, the table on standard output), shared by run,
// collect and report, and the checks that no output of a sweep is one of the
// files it reads.
#ifndef QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORTING_H_
#define QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORTING_H_

#include <string>
#include <utility>
#include <vector>

#include "tools/sweep/execute/run_job.h"
#include "tools/sweep/plan/experiment.h"
#include "tools/sweep/report/factor_plots.h"
#include "tools/sweep/results/condition_summary.h"
#include "tools/sweep/sweep_commands.h"

namespace quillon::sweep {

// CPU seconds of this process and its waited-for children; seconds of a steady clock.
double cpu_seconds_used();
double steady_seconds();

// The plots of the experiment stored in the sweep directory, then those given.
std::vector<PlotChoice> plots_to_draw(const std::string& sweep_directory,
                                      const std::vector<PlotChoice>& given);
// Draws the plots that can be drawn, named for their files; a note for each that cannot.
std::vector<DrawnPlot> draw_plots(const Plan& plan, const std::vector<ConditionSummary>& summaries,
                                  const std::vector<PlotChoice>& plots,
                                  std::vector<std::string>* notes);
// The experiment stored in the sweep directory, or the default one.
Experiment stored_experiment(const std::string& sweep_directory);
// The intervals of the experiment stored in the sweep directory, unless overridden.
IntervalChoice stored_intervals(const Experiment& stored, const ReportOptions& options);

// The files a sweep directory's runs read and the files that record the
// sweep (the experiment's own files, as stored), which no output may be.
std::vector<std::string> recorded_inputs(const std::string& directory, const Plan& plan);
// Every file a sweep run reads as given, before its directory is made.
std::vector<std::string> given_inputs(const RunOptions& options, const Plan& plan,
                                      const JobOptions& job);
// Refuses outputs that are inputs or one another, each named by its option.
bool check_sweep_outputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                         const std::vector<std::string>& inputs, std::string* error);

// Reads the results back from the run directories and reports them; the
// exit status of the command.
int report(const std::string& sweep_directory, const Plan& planned, const ReportOptions& options);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORTING_H_
