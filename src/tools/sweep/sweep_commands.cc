#include "tools/sweep/sweep_commands.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/run_files.h"
#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/common/same_file.h"
#include "tools/sweep/condition_summary.h"
#include "tools/sweep/experiment_file.h"
#include "tools/sweep/factor_plots.h"
#include "tools/sweep/file_names.h"
#include "tools/sweep/progress_line.h"
#include "tools/sweep/run_job.h"
#include "tools/sweep/run_pool.h"
#include "tools/sweep/sweep_directory.h"
#include "tools/sweep/sweep_results.h"

namespace quillon::sweep {

namespace {

using tools::fail;
using tools::note;

// The plot settings of the experiment stored in the sweep directory, unless overridden.
PlotChoice stored_plot(const std::string& sweep_directory, const PlotChoice& given) {
  Experiment stored;
  std::string error;
  PlotChoice plot = read_experiment_file(sweep_directory + "/" + kExperimentFile, &stored, &error) ? stored.plot
                                                                                                  : PlotChoice{};
  if (!given.x.empty()) plot.x = given.x;
  if (!given.by.empty()) plot.by = given.by;
  if (given.y != PlotChoice{}.y) plot.y = given.y;
  return plot;
}

// The files a sweep directory's runs read and the files that record the
// sweep (the experiment's own files, as stored), which no output may be.
std::vector<std::string> recorded_inputs(const std::string& directory, const Plan& plan) {
  std::vector<std::string> inputs = {directory + "/" + kPlanFile, directory + "/" + kConditionsFile,
                                     directory + "/" + kExperimentFile};
  Experiment stored;
  std::string error;
  if (read_experiment_file(directory + "/" + kExperimentFile, &stored, &error)) {
    inputs.insert(inputs.end(), {stored.parameter_file, stored.start_list, stored.video});
    inputs.insert(inputs.end(), stored.patterns.begin(), stored.patterns.end());
  }
  for (const auto& condition : plan.conditions) {
    inputs.insert(inputs.end(), {condition.input, condition.pattern, condition.video,
                                 directory + "/" + condition.parameter_file});
  }
  return inputs;
}

// Every file a sweep run reads as given, before its directory is made.
std::vector<std::string> given_inputs(const RunOptions& options, const Plan& plan, const JobOptions& job) {
  const Experiment& e = options.experiment;
  std::vector<std::string> inputs = {options.experiment_file, e.parameter_file, e.start_list, e.video, job.quillon};
  inputs.insert(inputs.end(), e.patterns.begin(), e.patterns.end());
  for (const auto& condition : plan.conditions) inputs.insert(inputs.end(), {condition.input, condition.pattern});
  return inputs;
}

// Refuses outputs that are inputs or one another, each named by its option.
bool check_sweep_outputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                         const std::vector<std::string>& inputs, std::string* error) {
  std::vector<std::string> names;
  for (const auto& [option, name] : outputs) {
    if (name.empty()) continue;
    if (!tools::check_output_is_no_input(name, inputs, error)) {
      *error = option + ": " + *error;
      return false;
    }
    names.push_back(name);
  }
  return tools::check_outputs(names, {}, error);
}

// Reads the results back from the run directories and reports them.
int report(const std::string& sweep_directory, const Plan& planned, const ReportOptions& options) {
  Plan plan = planned;
  plan.video_figures = video_figure_names(sweep_directory, plan);
  std::string error;
  if (!check_sweep_outputs({{"--append-data-txt", options.append_data_txt ? kSummaryPath : ""},
                            {"the sweep's runs.csv", sweep_directory + "/runs.csv"},
                            {"the sweep's summary.csv", sweep_directory + "/summary.csv"},
                            {"the sweep's plot.gp", sweep_directory + "/plot.gp"},
                            {"the sweep's plot.svg", sweep_directory + "/plot.svg"}},
                           recorded_inputs(sweep_directory, plan), &error)) {
    return fail(error);
  }
  const std::vector<RunResult> results = read_results(sweep_directory, plan);
  const std::vector<ConditionSummary> summaries = summarise_conditions(plan, results);
  if (!write_output_file(sweep_directory + "/runs.csv", runs_csv_text(plan, results), &error) ||
      !write_output_file(sweep_directory + "/summary.csv", summary_csv_text(plan, summaries), &error)) {
    return fail(error);
  }
  std::string plot_note;
  const PlotChoice plot = stored_plot(sweep_directory, options.plot);
  if (!make_factor_plots(sweep_directory, plan, summaries, plot, options.gnuplot, &plot_note, &error)) {
    return fail(error);
  }
  print_summary_table(stdout, plan, results, summaries, result_figure_index(plan, plot.y) >= 0 ? plot.y : "packet_loss_rate");
  std::fflush(stdout);
  warn_of_failures(results);
  note("results in " + sweep_directory + "/runs.csv and " + sweep_directory + "/summary.csv");
  note(plot_note);
  if (options.append_data_txt && !append_data_txt(sweep_directory, results, kSummaryPath, &error)) return fail(error);
  return count_failures(results) > 0 ? kExitRunsFailed : kExitOk;
}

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
  if (job.keep == KeepMode::kAll) argv.insert(argv.end(), {"--keep", "all"});
  if (!job.quillon.empty()) argv.insert(argv.end(), {"--quillon", job.quillon});
  return ChildSpec{argv, directory + "/" + run.directory, "/dev/null", kRunJobErrorsFile, false};
}

int run_locally(const RunOptions& options, const std::string& program, const std::string& directory,
                const Plan& plan, const std::vector<int>& todo, const JobOptions& job) {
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
  return report(directory, plan, options.report);
}

}  // namespace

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

int run_command(const RunOptions& options, const std::string& program) {
  const Experiment& experiment = options.experiment;
  if (options.print_experiment) {
    const std::string text = experiment_file_text(experiment);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return tools::finish_stdout();
  }
  std::string error = check_experiment(experiment);
  if (!error.empty()) return fail(error);
  if (options.out.empty()) return fail("give the sweep directory with --out DIR");
  if (options.out.find_first_of("\n\r") != std::string::npos) {
    return fail("--out: the sweep directory's name holds a line break, which every line of --emit-jobs and of "
                "the runners would split; give a name without one");
  }
  PlannedExperiment planned;
  if (!plan_experiment(experiment, &planned, &error)) return fail(error);
  error = check_plot_choice(planned.plan, experiment.plot);
  if (!error.empty()) return fail(error);
  Experiment absolute;
  if (!absolute_experiment(experiment, &absolute, &error)) return fail(error);

  // Without --quillon every run is the simulator linked into this program,
  // run by a long-lived worker of the pool: the same run without a program's start-up or a fork.
  JobOptions job{options.quillon, experiment.keep, program.substr(0, program.rfind('/') + 1) + "quillon-video"};
  if (!job.quillon.empty()) {
    if (::access(job.quillon.c_str(), X_OK) != 0) {
      return fail("cannot run the simulator " + job.quillon + ": " + std::strerror(errno));
    }
    if (!canonical_path(job.quillon, &job.quillon, &error)) return fail(error);
  }

  if (!experiment.video.empty() && ::access(job.video_program.c_str(), X_OK) != 0) {
    return fail("--video needs quillon-video beside quillon-sweep: " + job.video_program + ": " + std::strerror(errno));
  }
  if (!check_sweep_outputs({{"--emit-jobs", options.emit_jobs},
                            {"--out", options.out},
                            {"--append-data-txt", options.report.append_data_txt ? kSummaryPath : ""}},
                           given_inputs(options, planned.plan, job), &error)) {
    return fail(error);
  }
  std::string directory;
  bool fresh = false;
  if (!prepare_sweep_directory(options.out, planned, experiment_file_text(absolute), options.resume, &directory,
                               &error, &fresh)) {
    return fail(error);
  }
  // In a directory that was new or empty no run has finished yet.
  std::vector<int> todo;
  for (const auto& run : planned.plan.runs) {
    if (fresh || !run_succeeded(directory, run)) todo.push_back(run.number);
  }
  // Local runs make their directories as they start.
  if (options.emit_jobs.empty() && !options.slurm.enabled) {
    return run_locally(options, program, directory, planned.plan, todo, job);
  }
  if (!make_run_directories(directory, planned.plan, todo, &error)) return fail(error);
  if (!options.emit_jobs.empty()) return emit_jobs(options, program, directory, planned.plan, todo, job);
  return run_on_slurm(options, program, directory, planned.plan, todo, job);
}

int collect_command(const std::string& sweep_directory, const ReportOptions& options) {
  std::string error;
  std::string directory;
  if (!canonical_path(sweep_directory, &directory, &error)) return fail(error);
  Plan plan;
  if (!read_plan(directory, &plan, &error)) return fail(error + " (is " + sweep_directory + " a sweep directory?)");
  error = check_plot_choice(plan, options.plot);
  if (!error.empty()) return fail(error);
  return report(directory, plan, options);
}

int job_command_main(const std::string& sweep_directory, int run_number, const std::string& keep,
                     const std::string& quillon, const std::string& program) {
  std::string error;
  Plan plan;
  if (!read_plan(sweep_directory, &plan, &error)) return fail(error);
  const JobOptions options{quillon, keep == "all" ? KeepMode::kAll : KeepMode::kResults,
                           program.substr(0, program.rfind('/') + 1) + "quillon-video"};
  if (!run_job(sweep_directory, plan, run_number, options, &error)) {
    return fail("run " + std::to_string(run_number) + ": " + error);
  }
  return kExitOk;
}

}  // namespace quillon::sweep
