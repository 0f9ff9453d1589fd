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

#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/common/same_file.h"
#include "tools/sweep/condition_summary.h"
#include "tools/sweep/experiment_file.h"
#include "tools/sweep/factor_plots.h"
#include "tools/sweep/file_names.h"
#include "tools/sweep/progress_line.h"
#include "tools/sweep/report/report_inputs.h"
#include "tools/sweep/report/sweep_report.h"
#include "tools/sweep/run_job.h"
#include "tools/sweep/run_pool.h"
#include "tools/sweep/sweep_directory.h"
#include "tools/sweep/sweep_results.h"

namespace quillon::sweep {

namespace {

using tools::fail;
using tools::note;

double cpu_seconds_used() {
  double seconds = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage usage {};
    if (::getrusage(who, &usage) != 0) continue;
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) {
      seconds += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    }
  }
  return seconds;
}

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The plots of the experiment stored in the sweep directory, then those given.
std::vector<PlotChoice> plots_to_draw(const std::string& sweep_directory, const std::vector<PlotChoice>& given) {
  Experiment stored;
  std::string error;
  std::vector<PlotChoice> plots;
  if (read_experiment_file(sweep_directory + "/" + kExperimentFile, &stored, &error)) plots = stored.plots;
  if (plots.empty()) plots.push_back(PlotChoice{});
  for (const PlotChoice& plot : given) {
    const auto same = [&](const PlotChoice& p) {
      return p.x == plot.x && p.by == plot.by && p.y == plot.y && p.independent_y == plot.independent_y;
    };
    if (std::none_of(plots.begin(), plots.end(), same)) plots.push_back(plot);  // a plot drawn once
  }
  return plots;
}

// Draws the plots that can be drawn, named for their files; a note for each that cannot.
std::vector<DrawnPlot> draw_plots(const Plan& plan, const std::vector<ConditionSummary>& summaries,
                                  const std::vector<PlotChoice>& plots, std::vector<std::string>* notes) {
  std::vector<DrawnPlot> drawn;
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

// Reads the results back from the run directories and reports them.
int report(const std::string& sweep_directory, const Plan& planned, const ReportOptions& options) {
  Plan plan = planned;
  plan.video_figures = video_figure_names(sweep_directory, plan);
  const std::vector<RunResult> results = read_results(sweep_directory, plan);
  const std::vector<ConditionSummary> summaries = summarise_conditions(plan, results);
  std::string error;
  if (options.session &&
      !record_sweep_times(sweep_directory, steady_seconds() - options.session->wall_seconds,
                          cpu_seconds_used() - options.session->cpu_seconds, options.session->runs_to_make, &error)) {
    return fail(error);
  }
  if (!write_output_file(sweep_directory + "/runs.csv", runs_csv_text(plan, results), &error) ||
      !write_output_file(sweep_directory + "/summary.csv", summary_csv_text(plan, summaries), &error)) {
    return fail(error);
  }
  const std::vector<PlotChoice> plots = plots_to_draw(sweep_directory, options.plots);
  std::vector<std::string> notes;
  const std::vector<DrawnPlot> drawn = draw_plots(plan, summaries, plots, &notes);
  if (!write_plots(sweep_directory, drawn, options.plot_files, &notes, &error)) return fail(error);
  const std::string report_path = sweep_directory + "/" + kReportFile;
  if (options.write_report && !write_sweep_report(sweep_directory, plan, results, summaries, drawn, report_path, &error)) {
    return fail(error);
  }
  const std::string& y = plots.front().y;
  print_summary_table(stdout, plan, results, summaries, result_figure_index(plan, y) >= 0 ? y : "packet_loss_rate");
  std::fflush(stdout);
  warn_of_failures(results);
  note("results in " + sweep_directory + "/runs.csv and " + sweep_directory + "/summary.csv");
  for (const auto& line : notes) note(line);
  if (options.write_report) note("report: " + report_path);
  if (options.append_data_txt && !append_data_txt(sweep_directory, results, "data.txt", &error)) return fail(error);
  return count_failures(results) > 0 ? kExitRunsFailed : kExitOk;
}

// The files an experiment reads, which no output may name.
std::vector<std::string> experiment_inputs(const Experiment& e, const Plan& plan, const std::string& directory) {
  std::vector<std::string> inputs = {e.parameter_file, e.start_list, directory + "/" + kPlanFile,
                                     directory + "/" + kConditionsFile, directory + "/" + kExperimentFile};
  for (const auto& condition : plan.conditions) {
    inputs.insert(inputs.end(), {condition.input, condition.pattern, directory + "/" + condition.parameter_file});
  }
  return inputs;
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
  if (!tools::check_output_is_no_input(options.emit_jobs, experiment_inputs(options.experiment, plan, directory),
                                       &error)) {
    return fail("--emit-jobs: " + error);
  }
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

int run_command(const RunOptions& given, const std::string& program) {
  RunOptions options = given;
  options.report.session = SessionStart::now(0);
  const Experiment& experiment = options.experiment;
  if (options.print_experiment) {
    const std::string text = experiment_file_text(experiment);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : fail("cannot write the experiment to standard output");
  }
  std::string error = check_experiment(experiment);
  if (!error.empty()) return fail(error);
  if (options.out.empty()) return fail("give the sweep directory with --out DIR");
  PlannedExperiment planned;
  if (!plan_experiment(experiment, &planned, &error)) return fail(error);
  for (const PlotChoice& plot : experiment.plots) {
    error = check_plot_choice(planned.plan, plot);
    if (!error.empty()) return fail(error);
  }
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
  options.report.session->runs_to_make = static_cast<int>(todo.size());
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
  for (const PlotChoice& plot : options.plots) {
    error = check_plot_choice(plan, plot);
    if (!error.empty()) return fail(error);
  }
  return report(directory, plan, options);
}

int report_command(const std::string& sweep_directory, const std::string& output, const std::vector<PlotChoice>& given) {
  std::string error;
  std::string directory;
  if (!canonical_path(sweep_directory, &directory, &error)) return fail(error);
  Plan plan;
  if (!read_plan(directory, &plan, &error)) return fail(error + " (is " + sweep_directory + " a sweep directory?)");
  for (const PlotChoice& plot : given) {
    error = check_plot_choice(plan, plot);
    if (!error.empty()) return fail(error);
  }
  const std::string path = output.empty() ? directory + "/" + kReportFile : output;
  std::vector<std::string> inputs;
  for (const char* name : {"runs.csv", "summary.csv", kPlanFile, kConditionsFile, kExperimentFile, kProvenanceFile}) {
    inputs.push_back(directory + "/" + name);
  }
  if (!tools::check_output_is_no_input(path, inputs, &error)) return fail("-o: " + error);
  plan.video_figures = video_figure_names(directory, plan);
  const std::vector<RunResult> results = read_results(directory, plan);
  const std::vector<ConditionSummary> summaries = summarise_conditions(plan, results);
  std::vector<std::string> notes;
  const std::vector<DrawnPlot> drawn = draw_plots(plan, summaries, plots_to_draw(directory, given), &notes);
  if (!write_sweep_report(directory, plan, results, summaries, drawn, path, &error)) return fail(error);
  if (path != "-") note("report: " + path);
  return kExitOk;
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
