// quillon-sweep: runs the simulator over many start positions and patterns in
// parallel and summarises the results (see sweep_commands.h).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/sweep/sweep_commands.h"

namespace {

// The directory of this program, where quillon is looked for by default.
std::string program_directory(const char* argv0) {
  std::string path;
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) {
    path.assign(buffer, static_cast<std::size_t>(length));
  } else {
    path = argv0;
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillon::sweep;
  CLI::App app{"Runs quillon once per error pattern and start position, in parallel, and summarises the runs."};
  app.name("quillon-sweep");
  app.set_version_flag("--version", std::string("quillon-sweep ") + QUILLON_VERSION);
  app.require_subcommand(1);

  RunOptions run;
  CLI::App* run_app = app.add_subcommand("run", "Run a sweep and report on it (or write its commands with --emit-jobs)");
  run_app->add_option("PARAMS", run.parameter_file, "Parameter file of the runs")->required();
  auto* starts = run_app->add_option("--starts", run.starts, "N start positions spread evenly over each pattern")
                     ->check(CLI::PositiveNumber);
  auto* step = run_app->add_option("--start-step", run.start_step, "A start position every BYTES bytes")
                   ->check(CLI::PositiveNumber);
  auto* list = run_app->add_option("--start-list", run.start_list, "File of start positions (whitespace-separated)");
  starts->excludes(step)->excludes(list);
  step->excludes(list);
  run_app->add_option("--pattern", run.patterns, "Error pattern files (default: the parameter file's)");
  run_app->add_option("--jobs,-j", run.jobs, "Runs at a time (default: one per core)")->check(CLI::PositiveNumber);
  run_app->add_option("--out", run.out, "Sweep directory (new or empty) for the runs and the results")->required();
  run_app->add_option("--quillon", run.quillon, "The simulator (default: quillon beside quillon-sweep)");
  auto* emit =
      run_app->add_option("--emit-jobs", run.emit_jobs, "Write one shell command per run to FILE instead of running");
  auto* slurm = run_app->add_flag("--slurm", run.slurm.enabled, "Run the sweep as a Slurm job array (sbatch from PATH)")
                    ->excludes(emit);
  run_app->add_option("--slurm-option", run.slurm.sbatch_options, "One more word for sbatch (--slurm-option=--time=10)")
      ->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->needs(slurm);
  run_app->add_option("--runs-per-task", run.slurm.runs_per_task, "Runs per task of the Slurm job array (default 1)")
      ->check(CLI::PositiveNumber)->needs(slurm);
  run_app->add_option("--gnuplot", run.report.gnuplot, "Program that renders the plots")
      ->capture_default_str();
  run_app->add_flag("--quiet,-q", run.report.quiet, "No progress line");
  run_app->add_flag("--append-data-txt", run.report.append_data_txt,
                    "Append every run's data.txt values to ./data.txt, in run order");

  std::string collect_directory;
  ReportOptions collect;
  CLI::App* collect_app =
      app.add_subcommand("collect", "Report on a sweep directory whose runs were made elsewhere (--emit-jobs)");
  collect_app->add_option("DIR", collect_directory, "Sweep directory")->required();
  collect_app->add_option("--gnuplot", collect.gnuplot, "Program that renders the plots")->capture_default_str();
  collect_app->add_flag("--append-data-txt", collect.append_data_txt,
                        "Append every run's data.txt values to ./data.txt, in run order");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  try {
    if (*run_app) return run_command(run, program_directory(argv[0]));
    return collect_command(collect_directory, collect);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-sweep: %s\n", e.what());
    return kExitError;
  }
}
