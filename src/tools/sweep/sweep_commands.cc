// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/sweep_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "quillon/simulation.h"
#include "tools/common/cli.h"
#include "tools/common/same_file.h"
#include "tools/sweep/execute/executor.h"
#include "tools/sweep/execute/jobs_file_executor.h"
#include "tools/sweep/execute/local_executor.h"
#include "tools/sweep/execute/run_job.h"
#include "tools/sweep/files/content_digest.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/files/sweep_lock.h"
#include "tools/sweep/plan/experiment_file.h"
#include "tools/sweep/plan/experiment_plan.h"
#include "tools/sweep/plan/sweep_directory.h"
#include "tools/sweep/plan/sweep_inputs.h"
#include "tools/sweep/report/provenance.h"
#include "tools/sweep/report/sweep_report.h"
#include "tools/sweep/results/condition_summary.h"
#include "tools/sweep/results/paired_comparison.h"
#include "tools/sweep/results/sweep_results.h"

namespace quillon::sweep {

namespace {

using tools::fail;
using tools::note;

// The exit status of the runs an executor made: their report, unless they
// could not be made, were stopped or were left for others to make.
int report_execution(const Execution& execution, const ExecutionPlan& plan,
                     const ReportOptions& options) {
  if (!execution.error.empty()) return fail(execution.error);
  if (execution.interrupted) return kExitInterrupted;
  if (execution.handed_out) return kExitOk;
  const int status = report(plan.directory, plan.plan, options);
  return status == kExitOk && execution.failed_tasks > 0 ? kExitRunsFailed : status;
}

// The figure whose interval --until-ci-width narrows: that of the first plot.
std::string precision_figure(const Experiment& e) { return e.plots.empty() ? PlotChoice{}.y : e.plots.front().y; }

// The conditions whose interval of figure y is wider than the width asked
// for get a batch more replications, up to the most allowed. False when none does.
bool add_replications(const RunCommandOptions& options, const ExecutionPlan& execution,
                      std::vector<std::int64_t>* replications, std::vector<double>* half_widths) {
  const Experiment& e = options.experiment;
  Plan plan = execution.plan;
  plan.video_figures = video_figure_names(execution.directory, plan);
  const int y = result_figure_index(plan, precision_figure(e));
  half_widths->clear();
  if (y < 0) return false;  // a video figure that no evaluation gave
  const auto summaries =
      summarise_conditions(plan, read_results(execution.directory, plan), e.intervals);
  bool more = false;
  for (std::size_t c = 0; c < summaries.size(); ++c) {
    const FigureSummary& f = summaries[c].figures[static_cast<std::size_t>(y)];
    half_widths->push_back((f.ci95_high - f.ci95_low) / 2);
    // Fewer than two values give no interval: a nan half-width asks for more.
    if (!(half_widths->back() <= options.until_ci_width) && (*replications)[c] < options.max_replications) {
      (*replications)[c] = std::min(options.max_replications, (*replications)[c] + e.replications);
      more = true;
    }
  }
  return more;
}

// Says how each condition ended: the half-width reached, or the most replications.
void note_precision(const RunCommandOptions& options, const std::vector<std::int64_t>& replications,
                    const std::vector<double>& half_widths) {
  const Experiment& e = options.experiment;
  int reached = 0;
  for (std::size_t c = 0; c < half_widths.size(); ++c) {
    if (half_widths[c] <= options.until_ci_width) {
      ++reached;
    } else {
      note("condition " + std::to_string(c + 1) + ": the half-width of its " + e.intervals.percent_text() +
           "% interval of " + precision_figure(e) + " is " + number_text(half_widths[c]) + " after " +
           std::to_string(replications[c]) + " replications (--max-replications)");
    }
  }
  note(std::to_string(reached) + " of " + std::to_string(half_widths.size()) +
       " conditions reached a half-width of " + number_text(options.until_ci_width) +
       " or less in " + precision_figure(e));
}

// Makes the runs here, then adds replications per condition until the
// interval of the plotted figure is as narrow as asked, and reports.
int run_until_precise(const RunCommandOptions& options, ExecutionPlan execution,
                      const std::string& experiment_text, DirectoryLock* lock) {
  ReportOptions report_options = options.report;  // its session counts the runs of every round
  Experiment e = options.experiment;
  std::vector<std::int64_t> replications(execution.plan.conditions.size(), e.replications);
  std::vector<double> half_widths;
  LocalExecutor local(options.jobs);
  while (true) {
    report_options.session->runs_to_make += static_cast<int>(execution.todo.size());
    const Execution made = local.execute(execution);
    if (!made.error.empty()) return fail(made.error);
    if (made.interrupted) return kExitInterrupted;
    if (!add_replications(options, execution, &replications, &half_widths)) break;
    e.condition_replications = replications;
    PlannedExperiment planned;
    std::string error;
    std::string ignored;
    if (!plan_experiment(e, &planned, &error) ||
        !prepare_sweep_directory(options.out, &planned, experiment_text, true, lock, &ignored,
                                 &execution.todo, &error)) {
      return fail(error);
    }
    execution.plan = std::move(planned.plan);
  }
  note_precision(options, replications, half_widths);
  return report(execution.directory, execution.plan, report_options);
}

// Where the runs go: a jobs file, a Slurm job array, or the pool here.
std::unique_ptr<Executor> executor_for(const RunCommandOptions& options) {
  if (!options.emit_jobs.empty()) {
    return std::make_unique<JobsFileExecutor>(options.emit_jobs);
  }
  if (options.slurm.enabled) return std::make_unique<SlurmExecutor>(options.slurm);
  return std::make_unique<LocalExecutor>(options.jobs);
}

// What `run` does before it plans: --print-experiment, and the checks of the
// experiment and of --out. Nothing when the sweep is to be made; else the
// exit status.
std::optional<int> run_before_planning(const RunCommandOptions& options) {
  const Experiment& experiment = options.experiment;
  std::string error;
  if (!options.print_experiment.empty()) {
    Experiment written;
    if (!experiment_for_file(experiment, options.print_experiment, &written, &error) ||
        !write_output_file(options.print_experiment, experiment_file_text(written), &error)) {
      return fail(error);
    }
    return kExitOk;
  }
  error = check_experiment(experiment);
  if (!error.empty()) return fail(error);
  if (options.out.empty()) {
    // Part of the command line, so the status of one that does not parse.
    fail("--out DIR is required: the sweep directory (see quillon-sweep run --help)");
    return tools::kExitUsage;
  }
  if (options.out.find_first_of("\n\r") != std::string::npos) {
    return fail("--out: the sweep directory's name holds a line break, which every line of --emit-jobs and of "
                "the runners would split; give a name without one");
  }
  return std::nullopt;
}

// Writes DIR/provenance.json: what made the results, the experiment file first among the inputs.
bool write_provenance(const RunCommandOptions& options, const std::string& directory,
                      std::vector<InputRecord> inputs, std::string* error) {
  if (!options.experiment_file.empty()) {
    std::string digest;
    if (!file_sha256_hex(options.experiment_file, &digest, error)) return false;
    inputs.insert(inputs.begin(), {"experiment", options.experiment_file, digest});
  }
  return write_output_file(directory + "/" + kProvenanceFile,
                           provenance_json_text(options.command_line, inputs), error);
}

// The options of the jobs: the simulator program by its canonical name, and
// quillon-video beside this program when the runs are evaluated as video.
// The exit status when either cannot be run.
std::optional<int> check_job_programs(const RunCommandOptions& options, const std::string& program,
                                      JobOptions* job) {
  const Experiment& experiment = options.experiment;
  *job = job_options(program, options.quillon, experiment.keep, experiment.video_options);
  std::string error;
  if (!job->quillon.empty()) {
    if (::access(job->quillon.c_str(), X_OK) != 0) {
      return fail("cannot run the simulator " + job->quillon + ": " + std::strerror(errno));
    }
    if (!canonical_path(job->quillon, &job->quillon, &error)) return fail(error);
  }
  if ((!experiment.video.empty() || !experiment.video_pairs.empty()) &&
      ::access(job->video_program.c_str(), X_OK) != 0) {
    return fail("--video needs quillon-video beside quillon-sweep: " + job->video_program + ": " +
                std::strerror(errno));
  }
  return std::nullopt;
}

// --until-ci-width runs here, adding replications by seed; the exit status when it cannot.
std::optional<int> check_until_ci_width(const RunCommandOptions& options) {
  if (!options.emit_jobs.empty() || options.slurm.enabled) {
    return fail("--until-ci-width runs the sweep here, not with --emit-jobs or --slurm");
  }
  if (options.experiment.channel == ChannelKind::kRecorded) {
    return fail("--until-ci-width needs a generated channel: it adds replications by seed");
  }
  return std::nullopt;
}

}  // namespace

int run_command(const RunCommandOptions& given, const std::string& program) {
  RunCommandOptions options = given;
  options.report.session = SessionStart::now(0);
  const Experiment& experiment = options.experiment;
  if (const std::optional<int> status = run_before_planning(options)) return *status;
  if (options.until_ci_width > 0) {
    if (const std::optional<int> status = check_until_ci_width(options)) return *status;
  }
  std::string error;
  PlannedExperiment planned;
  if (!plan_experiment(experiment, &planned, &error)) return fail(error);
  for (const PlotChoice& plot : experiment.plots) {
    error = check_plot_choice(planned.plan, plot);
    if (!error.empty()) return fail(error);
  }
  Experiment recorded;
  if (!recorded_experiment(experiment, &recorded, &error)) return fail(error);
  const std::string recorded_text = experiment_file_text(recorded);
  // Without --quillon every run is the simulator linked into this program,
  // run by a long-lived worker of the pool: the same run without a program's start-up or a fork.
  ExecutionPlan execution{program, "", {}, {}, {}, options.report.quiet};
  if (const std::optional<int> status = check_job_programs(options, program, &execution.job))
    return *status;
  if (!check_sweep_outputs(
          {{"--emit-jobs", options.emit_jobs},
           {"--out", options.out},
           {"--append-data-txt", options.report.append_data_txt ? kSummaryPath : ""}},
          given_inputs(experiment, options.experiment_file, planned.plan, execution.job.quillon),
          &error)) {
    return fail(error);
  }
  // Held until the sweep ends: no second sweep writes the directory meanwhile.
  DirectoryLock lock;
  if (!prepare_sweep_directory(options.out, &planned, recorded_text, options.resume, &lock,
                               &execution.directory, &execution.todo, &error) ||
      !write_provenance(options, execution.directory, planned.inputs, &error)) {
    return fail(error);
  }
  execution.plan = std::move(planned.plan);
  if (options.until_ci_width > 0) {
    return run_until_precise(options, std::move(execution), recorded_text, &lock);
  }
  options.report.session->runs_to_make = static_cast<int>(execution.todo.size());
  return report_execution(executor_for(options)->execute(execution), execution, options.report);
}

namespace {

// The sweep directory by its canonical name and its plan, locked when `lock`
// is given, with each plot checked against the plan; false with *error otherwise.
bool open_sweep(const std::string& sweep_directory, DirectoryLock* lock, const std::vector<PlotChoice>& plots,
                std::string* directory, Plan* plan, std::string* error) {
  if (!canonical_path(sweep_directory, directory, error)) return false;
  if (lock != nullptr && !lock->lock_sweep(*directory, error)) return false;
  if (!read_plan(*directory, plan, error)) {
    *error += " (is " + sweep_directory + " a sweep directory?)";
    return false;
  }
  for (const PlotChoice& plot : plots) {
    *error = check_plot_choice(*plan, plot);
    if (!error->empty()) return false;
  }
  return true;
}

}  // namespace

int collect_command(const std::string& sweep_directory, const ReportOptions& options) {
  std::string error;
  std::string directory;
  DirectoryLock lock;
  Plan plan;
  if (!open_sweep(sweep_directory, &lock, options.plots, &directory, &plan, &error)) return fail(error);
  return report(directory, plan, options);
}

int report_command(const std::string& sweep_directory, const std::string& output, const std::vector<PlotChoice>& given) {
  std::string error;
  std::string directory;
  Plan plan;
  if (!open_sweep(sweep_directory, nullptr, given, &directory, &plan, &error)) return fail(error);
  const std::string path = output.empty() ? directory + "/" + kReportFile : output;
  std::vector<std::string> inputs;
  for (const char* name : {"runs.csv", "summary.csv", kPlanFile, kConditionsFile, kExperimentFile, kProvenanceFile}) {
    inputs.push_back(directory + "/" + name);
  }
  if (!tools::check_output_is_no_input(path, inputs, &error)) return fail("-o: " + error);
  plan.video_figures = video_figure_names(directory, plan);
  const std::vector<RunRecord> results = read_results(directory, plan);
  const std::vector<ConditionSummary> summaries =
      summarise_conditions(plan, results, stored_intervals(stored_experiment(directory), ReportOptions{}));
  std::vector<std::string> notes;
  const std::vector<DrawnPlot> drawn = draw_plots(plan, summaries, plots_to_draw(directory, given), &notes);
  if (!write_sweep_report(directory, plan, results, summaries, drawn, path, &error)) return fail(error);
  if (path != "-") note("report: " + path);
  return kExitOk;
}

int compare_command(const std::string& sweep_directory, const std::string& factor, const std::string& y,
                    const ReportOptions& options) {
  std::string error;
  std::string directory;
  DirectoryLock lock;
  Plan plan;
  if (!open_sweep(sweep_directory, &lock, {}, &directory, &plan, &error)) return fail(error);
  plan.video_figures = video_figure_names(directory, plan);
  if (result_figure_index(plan, y) < 0) return fail("--figure " + y + " is no figure of the sweep's runs");
  const std::vector<RunRecord> results = read_results(directory, plan);
  const IntervalChoice intervals = stored_intervals(stored_experiment(directory), options);
  std::vector<PairedDifference> differences;
  if (!compare_conditions(plan, results, factor, intervals.confidence, &differences, &error)) return fail(error);
  const std::string path = directory + "/compare-" + factor + ".csv";
  if (!write_output_file(path, comparison_csv_text(plan, factor, differences, intervals.percent_text()), &error)) {
    return fail(error);
  }
  print_comparison_table(stdout, plan, factor, differences, y, intervals.percent_text());
  if (std::fflush(stdout) != 0) return fail("cannot write the table to standard output");
  note("paired differences in " + path);
  return count_failures(results) > 0 ? kExitRunsFailed : kExitOk;
}

int job_command_main(const std::string& sweep_directory, int run_number, const std::string& keep,
                     const std::string& quillon, const std::vector<std::string>& video_options,
                     const std::string& program) {
  std::string error;
  Plan plan;
  if (!read_plan(sweep_directory, &plan, &error)) return fail(error);
  const JobOptions options =
      job_options(program, quillon, keep_named(keep).value_or(KeepMode::kResults), video_options);
  if (!run_job(sweep_directory, plan, run_number, options, &error)) {
    return fail("run " + std::to_string(run_number) + ": " + error);
  }
  return kExitOk;
}

}  // namespace quillon::sweep
