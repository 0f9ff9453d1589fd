// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a sweep from its run directories (runs.csv, summary.csv, the
// plots, the report page, the table on standard output), shared by run,
// collect and report, and the exit status it makes.
#ifndef QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORTING_H_
#define QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORTING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/plan/experiment.h"
#include "tools/sweep/report/factor_plots.h"
#include "tools/sweep/results/condition_summary.h"

namespace quillon::sweep {

// The sweep's own exit statuses, beside the shared ones of tools/common/cli.h.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRunsFailed =
    3;  // some run failed (the files and the table are written all the same)
inline constexpr int kExitInterrupted = 130;

// When a run or --resume began, for the times the report gives.
struct SessionStart {
  double wall_seconds = 0;  // on the steady clock
  double cpu_seconds = 0;   // this process and its waited-for children
  int runs_to_make = 0;
  static SessionStart now(int runs_to_make);
};

struct ReportOptions {
  bool quiet = false;             // no progress line
  bool append_data_txt = false;   // append the runs' values to ./data.txt
  std::vector<PlotChoice> plots;  // plots besides those of the stored experiment (collect --plot)
  PlotFiles plot_files;           // --plot-format
  bool write_report = true;       // DIR/report.html; false with --no-report
  std::optional<SessionStart> session;  // set: add this session's times to DIR/run-times.csv
  bool allow_video_failures =
      false;  // runs whose video could not be evaluated do not make the status 3
  // How the summaries state their intervals, where given (collect); else as
  // the sweep directory's experiment.toml says.
  double confidence = 0;             // 0: as recorded
  std::string interval;              // empty: as recorded
  int resamples = 0;                 // 0: as recorded
  std::int64_t bootstrap_seed = -1;  // -1: as recorded
};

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

// Reads the results back from the run directories and reports them; the
// exit status of the command.
int report(const std::string& sweep_directory, const Plan& planned, const ReportOptions& options);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_SWEEP_REPORTING_H_
