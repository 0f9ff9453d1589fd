// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/sweep_commands.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "quillon/simulation.h"
#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/common/same_file.h"
#include "tools/sweep/execute/progress_line.h"
#include "tools/sweep/execute/run_job.h"
#include "tools/sweep/execute/run_pool.h"
#include "tools/sweep/files/content_digest.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/files/sweep_lock.h"
#include "tools/sweep/plan/experiment_file.h"
#include "tools/sweep/plan/sweep_directory.h"
#include "tools/sweep/report/factor_plots.h"
#include "tools/sweep/report/provenance.h"
#include "tools/sweep/report/report_inputs.h"
#include "tools/sweep/report/sweep_report.h"
#include "tools/sweep/report/sweep_reporting.h"
#include "tools/sweep/results/condition_summary.h"
#include "tools/sweep/results/paired_comparison.h"
#include "tools/sweep/results/sweep_results.h"

namespace quillon::sweep {

namespace {

using tools::fail;
using tools::note;

std::string jobs_text(const std::string& program, const std::string& directory, const std::vector<int>& todo,
                      const JobOptions& job) {
  std::string text;
  for (int number : todo) text += job_command(program, directory, number, job) + "\n";
  return text;
}

int emit_jobs(const RunOptions& options, const std::string& program, const std::string& directory,
              const Plan& plan, const std::vector<int>& todo, const JobOptions& job) {
  std::string error;
  std::vector<std::string> inputs = given_inputs(options, plan, job);
  const std::vector<std::string> recorded = recorded_inputs(directory, plan);
  inputs.insert(inputs.end(), recorded.begin(), recorded.end());
  if (!tools::check_output_is_no_input(options.emit_jobs, inputs, &error)) return fail("--emit-jobs: " + error);
  if (!write_output_file(options.emit_jobs, jobs_text(program, directory, todo, job), &error)) return fail(error);
  note("wrote " + std::to_string(todo.size()) + " commands to " + options.emit_jobs +
       "; run them (for example: parallel < " + tools::shell_quote(options.emit_jobs) +
       "), then: quillon-sweep collect " + tools::shell_quote(directory));
  return kExitOk;
}

int run_on_slurm(const RunOptions& options, const std::string& program, const std::string& directory,
                 const Plan& plan, const std::vector<int>& todo, const JobOptions& job) {
  std::string error;
  std::string jobs_path;
  if (!prepare_slurm_folder(directory, &jobs_path, &error) ||
      !write_output_file(jobs_path, jobs_text(program, directory, todo, job), &error)) {
    return fail(error);
  }
  const int done_before = static_cast<int>(plan.runs.size() - todo.size());
  ProgressLine progress(stderr, !options.report.quiet, ::isatty(STDERR_FILENO) != 0,
                        static_cast<int>(plan.runs.size()), 0, done_before);
  const SlurmOutcome slurm = sweep::run_on_slurm(options.slurm, directory, jobs_path,
                                                 static_cast<std::int64_t>(todo.size()),
                                                 [&](std::int64_t lines_done, bool ended) {
                                                   const int done = done_before + static_cast<int>(lines_done);
                                                   if (ended) {
                                                     progress.finish(done, 0);
                                                   } else {
                                                     progress.update(done, 0);
                                                   }
                                                 });
  if (!slurm.error.empty()) return fail(slurm.error);
  if (slurm.interrupted) return kExitInterrupted;
  const int status = report(directory, plan, options.report);
  return status == kExitOk && slurm.failed_tasks > 0 ? kExitRunsFailed : status;
}

// The `job` command of one run, for a child of the pool.
ChildSpec job_child(const std::string& program, const std::string& directory, const PlannedRun& run,
                    const JobOptions& job) {
  std::vector<std::string> argv = {program, "job", directory, std::to_string(run.number)};
  if (job.keep != KeepMode::kResults) argv.insert(argv.end(), {"--keep", keep_name(job.keep)});
  if (!job.quillon.empty()) argv.insert(argv.end(), {"--quillon", job.quillon});
  for (const auto& word : job.video_options) argv.push_back("--video-option=" + word);
  return ChildSpec{argv, directory + "/" + run.directory, "/dev/null", kRunJobErrorsFile, false};
}

int run_locally(const RunOptions& options, const std::string& program, const std::string& directory,
                const Plan& plan, const std::vector<int>& todo, const JobOptions& job, bool report_at_end = true) {
  std::vector<RunJob> jobs(todo.size());
  std::string error;
  std::map<int, RunParameters> read;
  for (std::size_t i = 0; i < todo.size(); ++i) {
    if (!jobs[i].load(directory, plan, todo[i], job, &error, &read)) return fail(error);
  }
  // Runs left from an earlier try count as done, conditions as done when all their runs are.
  std::vector<int> left(plan.conditions.size(), 0);
  for (int number : todo) ++left[static_cast<std::size_t>(plan.runs[static_cast<std::size_t>(number - 1)].condition - 1)];
  int conditions_done = 0;
  for (int count : left) conditions_done += count == 0 ? 1 : 0;
  const int parallel = options.jobs > 0 ? options.jobs : available_cores();
  const int done_before = static_cast<int>(plan.runs.size() - todo.size());
  ProgressLine progress(stderr, !options.report.quiet, ::isatty(STDERR_FILENO) != 0,
                        static_cast<int>(plan.runs.size()), static_cast<int>(plan.conditions.size()), done_before);
  int done = done_before;
  int failed = 0;
  // A run on a recorded pattern is the simulation alone in the child, the
  // rest here; a run on a generated one is the whole job in the child, so that
  // the patterns are made in parallel.
  auto make_child = [&](std::size_t index, ChildSpec* child, std::string* make_error) {
    const PlannedRun& run = plan.runs[static_cast<std::size_t>(todo[index] - 1)];
    if (jobs[index].generated()) {
      *child = job_child(program, directory, run, job);
      return make_directories(child->directory, make_error);
    }
    if (!jobs[index].prepare(make_error)) return false;
    *child = jobs[index].child();
    return true;
  };
  auto finished = [&](std::size_t index, RunOutcome outcome, std::string* finish_error) {
    const PlannedRun& run = plan.runs[static_cast<std::size_t>(todo[index] - 1)];
    if (jobs[index].generated()) {
      ++done;
      if (!run_succeeded(directory, run)) ++failed;
      if (--left[static_cast<std::size_t>(run.condition - 1)] == 0) ++conditions_done;
      return true;
    }
    // A run that wrapped round its generated pattern is made again here, on a longer one.
    while (jobs[index].wrapped_round(outcome)) {
      if (!jobs[index].prepare(finish_error)) return false;
      outcome = run_child(jobs[index].child(), finish_error);
      if (!finish_error->empty()) return false;
    }
    if (!jobs[index].finish(outcome, finish_error)) return false;
    ++done;
    if (!outcome.succeeded()) ++failed;
    if (--left[static_cast<std::size_t>(run.condition - 1)] == 0) ++conditions_done;
    return true;
  };
  const PoolResult pool = run_pool(todo.size(), parallel, make_child, finished,
                                   [&] { progress.update(done, failed, conditions_done); });
  progress.finish(done, failed, conditions_done);
  if (!pool.error.empty()) return fail(pool.error);
  if (pool.interrupted) {
    note("interrupted by signal " + std::to_string(pool.signal_number) + "; " + std::to_string(done) + " of " +
         std::to_string(plan.runs.size()) + " runs finished; quillon-sweep collect " +
         tools::shell_quote(directory) + " reports on them, and the same command with --resume finishes the sweep");
    return kExitInterrupted;
  }
  return report_at_end ? report(directory, plan, options.report) : kExitOk;
}

// The figure whose interval --until-ci-width narrows: that of the first plot.
std::string precision_figure(const Experiment& e) { return e.plots.empty() ? PlotChoice{}.y : e.plots.front().y; }

// The conditions whose interval of figure y is wider than the width asked
// for get a batch more replications, up to the most allowed. False when none does.
bool add_replications(const RunOptions& options, const std::string& directory, const Plan& planned,
                      std::vector<std::int64_t>* replications, std::vector<double>* half_widths) {
  const Experiment& e = options.experiment;
  Plan plan = planned;
  plan.video_figures = video_figure_names(directory, plan);
  const int y = result_figure_index(plan, precision_figure(e));
  half_widths->clear();
  if (y < 0) return false;  // a video figure that no evaluation gave
  const auto summaries = summarise_conditions(plan, read_results(directory, plan), e.intervals);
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

// Runs the plan, then adds replications per condition until the interval of
// the plotted figure is as narrow as asked, and says how each condition ended.
int run_until_precise(const RunOptions& options, const std::string& program, const std::string& directory,
                      PlannedExperiment planned, std::vector<int> todo, const JobOptions& job,
                      const std::string& experiment_text, DirectoryLock* lock) {
  Experiment e = options.experiment;
  std::vector<std::int64_t> replications(planned.plan.conditions.size(), e.replications);
  std::vector<double> half_widths;
  std::string error;
  while (true) {
    const int status = run_locally(options, program, directory, planned.plan, todo, job, false);
    if (status != kExitOk) return status;
    if (!add_replications(options, directory, planned.plan, &replications, &half_widths)) break;
    e.condition_replications = replications;
    std::string ignored;
    if (!plan_experiment(e, &planned, &error) ||
        !prepare_sweep_directory(options.out, &planned, experiment_text, true, lock, &ignored, &todo, &error)) {
      return fail(error);
    }
  }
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
  note(std::to_string(reached) + " of " + std::to_string(half_widths.size()) + " conditions reached a half-width of " +
       number_text(options.until_ci_width) + " or less in " + precision_figure(e));
  return report(directory, planned.plan, options.report);
}

}  // namespace

SessionStart SessionStart::now(int runs_to_make) {
  return SessionStart{steady_seconds(), cpu_seconds_used(), runs_to_make};
}

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

namespace {

// What `run` does before it plans: --print-experiment, and the checks of the
// experiment and of --out. Nothing when the sweep is to be made; else the
// exit status.
std::optional<int> run_before_planning(const RunOptions& options) {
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
bool write_provenance(const RunOptions& options, const std::string& directory,
                      std::vector<InputRecord> inputs, std::string* error) {
  if (!options.experiment_file.empty()) {
    std::string digest;
    if (!file_sha256_hex(options.experiment_file, &digest, error)) return false;
    inputs.insert(inputs.begin(), {"experiment", options.experiment_file, digest});
  }
  return write_output_file(directory + "/" + kProvenanceFile,
                           provenance_json_text(options.command_line, inputs), error);
}

}  // namespace

int run_command(const RunOptions& given, const std::string& program) {
  RunOptions options = given;
  options.report.session = SessionStart::now(0);
  const Experiment& experiment = options.experiment;
  if (const std::optional<int> status = run_before_planning(options)) return *status;
  std::string error;
  PlannedExperiment planned;
  if (!plan_experiment(experiment, &planned, &error)) return fail(error);
  for (const PlotChoice& plot : experiment.plots) {
    error = check_plot_choice(planned.plan, plot);
    if (!error.empty()) return fail(error);
  }
  Experiment recorded;
  if (!recorded_experiment(experiment, &recorded, &error)) return fail(error);

  // Without --quillon every run is the simulator linked into this program,
  // run by a long-lived worker of the pool: the same run without a program's start-up or a fork.
  JobOptions job{options.quillon, experiment.keep, program.substr(0, program.rfind('/') + 1) + "quillon-video",
                 experiment.video_options};
  if (!job.quillon.empty()) {
    if (::access(job.quillon.c_str(), X_OK) != 0) {
      return fail("cannot run the simulator " + job.quillon + ": " + std::strerror(errno));
    }
    if (!canonical_path(job.quillon, &job.quillon, &error)) return fail(error);
  }

  if ((!experiment.video.empty() || !experiment.video_pairs.empty()) && ::access(job.video_program.c_str(), X_OK) != 0) {
    return fail("--video needs quillon-video beside quillon-sweep: " + job.video_program + ": " + std::strerror(errno));
  }
  if (!check_sweep_outputs({{"--emit-jobs", options.emit_jobs},
                            {"--out", options.out},
                            {"--append-data-txt", options.report.append_data_txt ? kSummaryPath : ""}},
                           given_inputs(options, planned.plan, job), &error)) {
    return fail(error);
  }
  std::string directory;
  // Held until the sweep ends: no second sweep writes the directory meanwhile.
  DirectoryLock lock;
  std::vector<int> todo;
  if (!prepare_sweep_directory(options.out, &planned, experiment_file_text(recorded), options.resume, &lock,
                               &directory, &todo, &error)) {
    return fail(error);
  }
  if (!write_provenance(options, directory, planned.inputs, &error)) return fail(error);
  if (options.until_ci_width > 0) {
    if (!options.emit_jobs.empty() || options.slurm.enabled) {
      return fail("--until-ci-width runs the sweep here, not with --emit-jobs or --slurm");
    }
    if (experiment.channel == ChannelKind::kRecorded) {
      return fail("--until-ci-width needs a generated channel: it adds replications by seed");
    }
    return run_until_precise(options, program, directory, planned, todo, job, experiment_file_text(recorded), &lock);
  }
  options.report.session->runs_to_make = static_cast<int>(todo.size());
  // Local runs make their directories as they start.
  if (options.emit_jobs.empty() && !options.slurm.enabled) {
    return run_locally(options, program, directory, planned.plan, todo, job);
  }
  if (!make_run_directories(directory, planned.plan, todo, &error)) return fail(error);
  if (!options.emit_jobs.empty()) return emit_jobs(options, program, directory, planned.plan, todo, job);
  return run_on_slurm(options, program, directory, planned.plan, todo, job);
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
  const std::vector<RunResult> results = read_results(directory, plan);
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
  const std::vector<RunResult> results = read_results(directory, plan);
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
  const JobOptions options{quillon, keep_named(keep).value_or(KeepMode::kResults),
                           program.substr(0, program.rfind('/') + 1) + "quillon-video", video_options};
  if (!run_job(sweep_directory, plan, run_number, options, &error)) {
    return fail("run " + std::to_string(run_number) + ": " + error);
  }
  return kExitOk;
}

}  // namespace quillon::sweep
