// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/sweep_reporting.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "quillon/simulation.h"
#include "tools/common/cli.h"
#include "tools/sweep/execute/run_job.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/experiment_file.h"
#include "tools/sweep/plan/sweep_directory.h"
#include "tools/sweep/plan/sweep_inputs.h"
#include "tools/sweep/report/report_inputs.h"
#include "tools/sweep/report/sweep_report.h"
#include "tools/sweep/results/sweep_results.h"

namespace quillon::sweep {

using tools::fail;
using tools::note;

// Turns a sweep's run directories into its CSV files, plots, report page and terminal table, and
// makes the command's exit status. report() drives the work: it checks the output paths, reads the
// results back, summarises them per condition and passes the same summaries to the CSV, the plots,
// the page and the table. The experiment stored in the directory supplies the default plots and
// intervals, which the options extend or override. The clock functions serve SessionStart, a
// snapshot taken when work begins that report() later subtracts from fresh readings, so it has to
// be taken before the runs start.
double cpu_seconds_used() {
  double seconds = 0;
  // RUSAGE_CHILDREN covers only children that have ended and been waited for, so a run still going
  // adds nothing yet. A failed query leaves its share out instead of ending the report.
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage usage {};
    if (::getrusage(who, &usage) != 0) continue;
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) {
      // User and system time both count; 2 s and 500000 us add 2.5.
      seconds += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    }
  }
  return seconds;
}

// The clock's zero point is arbitrary, so a reading means something only when subtracted from
// another of the same boot.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SessionStart SessionStart::now(int runs_to_make) {
  return SessionStart{steady_seconds(), cpu_seconds_used(), runs_to_make};
}

// The plots of the experiment stored in the sweep directory, then those given.
std::vector<PlotChoice> plots_to_draw(const std::string& sweep_directory,
                                      const std::vector<PlotChoice>& given) {
  // A stored experiment that cannot be read is not an error here: the message is dropped and the
  // default plot stands in.
  Experiment stored;
  std::string error;
  std::vector<PlotChoice> plots;
  if (read_experiment_file(sweep_directory + "/" + kExperimentFile, &stored, &error))
    plots = stored.plots;
  // Keeps the result from ever being empty, which report() relies on when it takes plots.front().
  if (plots.empty()) plots.push_back(PlotChoice{});
  for (const PlotChoice& plot : given) {
    if (std::find(plots.begin(), plots.end(), plot) == plots.end())
      plots.push_back(plot);  // a plot drawn once
  }
  return plots;
}

// Draws the plots that can be drawn, named for their files; a note for each that cannot.
std::vector<DrawnPlot> draw_plots(const Plan& plan, const std::vector<ConditionSummary>& summaries,
                                  const std::vector<PlotChoice>& plots,
                                  std::vector<std::string>* notes) {
  std::vector<DrawnPlot> drawn;
  // Grows in step with drawn, so that choices[i] is the choice behind drawn[i] when name_plots
  // gets both; a plot that failed is in neither.
  std::vector<PlotChoice> choices;
  for (const PlotChoice& plot : plots) {
    DrawnPlot picture;
    std::string note;
    if (draw_plot(plan, summaries, plot, &picture, &note)) {
      drawn.push_back(picture);
      choices.push_back(plot);
    } else {
      notes->push_back(note);
    }
  }
  name_plots(plan, choices, &drawn);
  return drawn;
}

// The experiment stored in the sweep directory, or the default one.
Experiment stored_experiment(const std::string& sweep_directory) {
  Experiment stored;
  std::string error;
  return read_experiment_file(sweep_directory + "/" + kExperimentFile, &stored, &error)
             ? stored
             : Experiment{};
}

// The intervals of the experiment stored in the sweep directory, unless overridden.
IntervalChoice stored_intervals(const Experiment& stored, const ReportOptions& options) {
  // Each option has a value that means "as recorded": 0, an empty name or -1. The seed is tested
  // with >= 0 because 0 is itself a usable seed, while a confidence or resample count of 0 is not.
  IntervalChoice choice = stored.intervals;
  if (options.confidence > 0) choice.confidence = options.confidence;
  if (const auto method = interval_method_named(options.interval)) choice.method = *method;
  if (options.resamples > 0) choice.resamples = options.resamples;
  if (options.bootstrap_seed >= 0) choice.seed = static_cast<std::uint64_t>(options.bootstrap_seed);
  return choice;
}

// Reads the results back from the run directories and reports them.
int report(const std::string& sweep_directory, const Plan& planned, const ReportOptions& options) {
  Plan plan = planned;
  plan.video_figures = video_figure_names(sweep_directory, plan);
  std::string error;
  // Runs before anything is written, so a refused path ends the command with the earlier files
  // untouched. Without --append-data-txt its entry carries an empty path.
  if (!check_sweep_outputs({{"--append-data-txt", options.append_data_txt ? kSummaryPath : ""},
                            {"the sweep's runs.csv", sweep_directory + "/runs.csv"},
                            {"the sweep's summary.csv", sweep_directory + "/summary.csv"},
                            {"the sweep's report.html", sweep_directory + "/" + kReportFile},
                            {"the sweep's run-times.csv", sweep_directory + "/" + kRunTimesFile}},
                           recorded_inputs(sweep_directory, plan), &error)) {
    return fail(error);
  }
  const std::vector<RunRecord> results = read_results(sweep_directory, plan);
  const Experiment stored = stored_experiment(sweep_directory);
  const IntervalChoice intervals = stored_intervals(stored, options);
  const std::vector<ConditionSummary> summaries = summarise_conditions(plan, results, intervals);
  // Only a command that made runs sets the session. The difference includes reading and
  // summarising the results: a start at 1000 s and a reading of 1012.5 s record 12.5 s. Plots and
  // page come later and are not in it.
  if (options.session &&
      !record_sweep_times(sweep_directory, steady_seconds() - options.session->wall_seconds,
                          cpu_seconds_used() - options.session->cpu_seconds,
                          options.session->runs_to_make, &error)) {
    return fail(error);
  }
  if (!write_output_file(sweep_directory + "/runs.csv", runs_csv_text(plan, results), &error) ||
      !write_output_file(sweep_directory + "/summary.csv",
                         summary_csv_text(plan, summaries, intervals), &error)) {
    return fail(error);
  }
  const std::vector<PlotChoice> plots = plots_to_draw(sweep_directory, options.plots);
  std::vector<std::string> notes;
  const std::vector<DrawnPlot> drawn = draw_plots(plan, summaries, plots, &notes);
  if (!write_plots(sweep_directory, drawn, options.plot_files, &notes, &error)) return fail(error);
  const std::string report_path = sweep_directory + "/" + kReportFile;
  if (options.write_report &&
      !write_sweep_report(sweep_directory, plan, results, summaries, drawn, report_path, &error)) {
    return fail(error);
  }
  // The table shows the first plot's figure. The fallback matters because print_summary_table uses
  // the figure's index without testing for -1.
  const std::string y =
      result_figure_index(plan, plots.front().y) >= 0 ? plots.front().y : "packet_loss_rate";
  print_summary_table(stdout, plan, results, summaries, y, intervals);
  // Empties the buffer so that the table is out before the warnings and notes that follow.
  std::fflush(stdout);
  warn_of_failures(results);
  warn_of_intervals_out_of_range(summaries, y, intervals);
  note("results in " + sweep_directory + "/runs.csv and " + sweep_directory + "/summary.csv");
  for (const auto& line : notes) note(line);
  if (options.write_report) note("report: " + report_path);
  // Comes after the other outputs, so a failure in one of those returns before data.txt has grown,
  // and repeating the command does not append the values twice.
  if (options.append_data_txt && !append_data_txt(sweep_directory, results, kSummaryPath, &error))
    return fail(error);
  const int video_failures = count_video_failures(results);
  if (video_failures > 0) {
    tools::warn(std::to_string(video_failures) +
                " runs' video could not be evaluated (video_failed in summary.csv; "
                "why in each run's " +
                kRunVideoErrorFile + ")" +
                (options.allow_video_failures
                     ? ""
                     : "; --allow-video-failures lets the sweep end with status 0"));
  }
  // Failed runs always give status 3; video failures do so only without the option. Two video
  // failures and no failed run give 3, or 0 with --allow-video-failures.
  const bool failed =
      count_failures(results) > 0 || (video_failures > 0 && !options.allow_video_failures);
  return failed ? kExitRunsFailed : kExitOk;
}

}  // namespace quillon::sweep
