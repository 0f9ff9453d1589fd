#include "tools/common/program_entries.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <memory>
#include <string>

#include "tools/common/cli_app.h"
#include "tools/sweep/experiment_file.h"
#include "tools/sweep/sweep_commands.h"

namespace quillon::sweep {

namespace {

// This program's absolute name, which the jobs run again.
std::string program_path(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string(argv0);
}

struct RunFlags {
  std::string source;  // parameter file or experiment file
  std::vector<std::string> set;
  std::string channel;
  std::vector<std::string> ber, mean_burst, bad_ber;
  std::string plot;
  std::string keep;
  std::vector<CLI::Option*> describing;  // flags that describe the experiment
};

bool parse_plot(const std::string& text, PlotChoice* plot, std::string* error) {
  std::vector<std::string> parts;
  if (!split_values("--plot", text, &parts, error)) return false;
  for (const auto& part : parts) {
    const std::size_t equals = part.find('=');
    const std::string key = part.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : part.substr(equals + 1);
    std::string* target = key == "x" ? &plot->x : key == "by" ? &plot->by : key == "y" ? &plot->y : nullptr;
    if (target == nullptr || value.empty()) {
      *error = "--plot takes x=FACTOR,by=FACTOR,y=FIGURE, not \"" + part + "\"";
      return false;
    }
    *target = value;
  }
  return true;
}

bool number_list(const char* what, const std::vector<std::string>& words, std::vector<std::string>* values,
                 std::string* error) {
  for (const auto& word : words) {
    std::vector<std::string> parts;
    if (!split_values(what, word, &parts, error)) return false;
    for (const auto& part : parts) {
      std::string canonical;
      if (!canonical_number(what, part, &canonical, error)) return false;
      values->push_back(canonical);
    }
  }
  return true;
}

// Builds the experiment from the flags, or reads it from the experiment file.
bool make_experiment(const RunFlags& flags, RunOptions* run, std::string* error) {
  Experiment& e = run->experiment;
  if (is_experiment_file_name(flags.source)) {
    for (const CLI::Option* option : flags.describing) {
      if (option->count() > 0) {
        *error = option->get_name() + " describes the experiment, which " + flags.source +
                 " already does; give the flags or the file";
        return false;
      }
    }
    return read_experiment_file(flags.source, &e, error);
  }
  e.parameter_file = flags.source;
  for (const auto& text : flags.set) {
    SettingFactor factor;
    if (!parse_setting_factor(text, &factor, error)) return false;
    e.settings.push_back(factor);
  }
  e.channel = channel_named(flags.channel).value_or(ChannelKind::kRecorded);
  if (flags.keep == "all") e.keep = KeepMode::kAll;
  return number_list("--ber", flags.ber, &e.ber, error) &&
         number_list("--mean-burst", flags.mean_burst, &e.mean_burst_bits, error) &&
         number_list("--bad-ber", flags.bad_ber, &e.bad_ber, error) &&
         (flags.plot.empty() || parse_plot(flags.plot, &e.plot, error));
}

struct RunCommand {
  RunOptions run;
  RunFlags flags;
};

void add_experiment_options(CLI::App* sub, RunCommand& c) {
  Experiment& e = c.run.experiment;
  auto& d = c.flags.describing;
  d.push_back(sub->add_option("--set", c.flags.set,
                              "KEY=V1,V2,...: a setting of the parameter file by its key and its values (several "
                              "--set make a full grid; input=A.rtp,B.rtp varies the input stream)"));
  d.push_back(sub->add_option("--channel", c.flags.channel, "recorded (default), uniform or gilbert-elliott")
                  ->check(CLI::IsMember({"recorded", "uniform", "gilbert-elliott"})));
  d.push_back(sub->add_option("--ber", c.flags.ber, "Bit error rates of a generated channel (V1,V2,...)"));
  d.push_back(sub->add_option("--mean-burst", c.flags.mean_burst, "Mean bad-state sojourns in bits (gilbert-elliott)"));
  d.push_back(sub->add_option("--bad-ber", c.flags.bad_ber,
                              "Bit error rates in the bad state (gilbert-elliott; default 0.5)"));
  d.push_back(sub->add_option("--replications", e.replications,
                              "Runs per condition of a generated channel; replication i has seed --seed + i"));
  d.push_back(sub->add_option("--seed", e.seed, "Seed of replication 0 (default 1)"));
  d.push_back(sub->add_option("--pattern", e.patterns, "Recorded error pattern files (default: the parameter file's)"));
  auto* starts = sub->add_option("--starts", e.starts, "N start positions spread evenly over each pattern")
                     ->check(CLI::PositiveNumber);
  auto* step = sub->add_option("--start-step", e.start_step, "A start position every BYTES bytes")
                   ->check(CLI::PositiveNumber);
  auto* list = sub->add_option("--start-list", e.start_list, "File of start positions (whitespace-separated)");
  starts->excludes(step)->excludes(list);
  step->excludes(list);
  d.insert(d.end(), {starts, step, list});
  d.push_back(sub->add_option("--video", e.video,
                              "Evaluate every run as H.264 video against this sent RTP stream (quillon-video's "
                              "figures become columns video_...)"));
  d.push_back(sub->add_option("--keep", c.flags.keep, "What each run keeps: results (default) or all")
                  ->check(CLI::IsMember({"results", "all"})));
  d.push_back(sub->add_option("--plot", c.flags.plot, "x=FACTOR,by=FACTOR,y=FIGURE: what the plot shows"));
}

tools::Command add_run(CLI::App& app, const std::string& program) {
  auto c = std::make_shared<RunCommand>();
  CLI::App* sub = app.add_subcommand(
      "run", "Run an experiment and report on it (or write its jobs with --emit-jobs). Exit status 3: some run "
             "failed (every file is written all the same); 130: interrupted");
  sub->add_option("PARAMS", c->flags.source, "Parameter file of the runs, or an experiment file (NAME.toml)")
      ->required();
  add_experiment_options(sub, *c);
  RunOptions& run = c->run;
  sub->add_flag("--print-experiment", run.print_experiment,
                "Write the experiment file that this command line means to standard output, and stop");
  sub->add_option("--jobs,-j", run.jobs, "Runs at a time (default: one per core)")->check(CLI::PositiveNumber);
  sub->add_option("--out", run.out, "Sweep directory (new or empty, or the one to finish with --resume)");
  sub->add_flag("--resume", run.resume, "Finish the sweep in --out: make only its missing and failed runs");
  sub->add_option("--quillon", run.quillon,
                  "Run this simulator program (default: the simulator linked into quillon-sweep, "
                  "in long-lived workers)");
  auto* emit = sub->add_option("--emit-jobs", run.emit_jobs,
                               "Write one shell command per run still to do to FILE (- for standard output) instead "
                               "of running");
  auto* slurm = sub->add_flag("--slurm", run.slurm.enabled, "Run the sweep as a Slurm job array (sbatch from PATH)")
                    ->excludes(emit);
  sub->add_option("--slurm-option", run.slurm.sbatch_options, "One more word for sbatch (--slurm-option=--time=10)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->needs(slurm);
  sub->add_option("--runs-per-task", run.slurm.runs_per_task, "Runs per task of the Slurm job array (default 1)")
      ->check(CLI::PositiveNumber)
      ->needs(slurm);
  sub->add_option("--gnuplot", run.report.gnuplot, "Program that renders the plots")->capture_default_str();
  sub->add_flag("--quiet,-q", run.report.quiet, "No progress line");
  sub->add_flag("--append-data-txt", run.report.append_data_txt,
                "Append every run's data.txt values to ./data.txt, in run order");
  return {sub, [c, program] {
            std::string error;
            if (!make_experiment(c->flags, &c->run, &error)) return tools::fail(error);
            return run_command(c->run, program);
          }};
}

tools::Command add_collect(CLI::App& app) {
  struct Options {
    std::string directory;
    std::string plot;
    ReportOptions report;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand(
      "collect", "Report on a sweep directory whose runs were made elsewhere (--emit-jobs); exit status 3: some run "
                 "failed or did not finish");
  sub->add_option("DIR", o->directory, "Sweep directory")->required();
  sub->add_option("--gnuplot", o->report.gnuplot, "Program that renders the plots")->capture_default_str();
  sub->add_option("--plot", o->plot, "x=FACTOR,by=FACTOR,y=FIGURE: what the plot shows");
  sub->add_flag("--append-data-txt", o->report.append_data_txt,
                "Append every run's data.txt values to ./data.txt, in run order");
  return {sub, [o] {
            std::string error;
            if (!o->plot.empty() && !parse_plot(o->plot, &o->report.plot, &error)) return tools::fail(error);
            return collect_command(o->directory, o->report);
          }};
}

tools::Command add_job(CLI::App& app, const std::string& program) {
  struct Options {
    std::string directory;
    int run = 0;
    std::string keep = "results";
    std::string quillon;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand("job", "Make one run of a prepared sweep (each line of --emit-jobs is one)");
  sub->add_option("DIR", o->directory, "Sweep directory")->required();
  sub->add_option("RUN", o->run, "Run number")->required();
  sub->add_option("--keep", o->keep, "What the run keeps: results (default) or all")
      ->check(CLI::IsMember({"results", "all"}));
  sub->add_option("--quillon", o->quillon, "The simulator program (default: the one linked into quillon-sweep)");
  return {sub, [o, program] { return job_command_main(o->directory, o->run, o->keep, o->quillon, program); }};
}

void ignore_broken_pipe(int) {}

}  // namespace

int run_sweep_tool(int argc, char** argv) {
  // Progress and notes to a closed pipe must not end the sweep: with SIGPIPE
  // caught a write fails with EPIPE instead, and the runs and results go on.
  // A handler rather than SIG_IGN, so that the simulator runs started by exec
  // get the default action back.
  struct sigaction action {};
  action.sa_handler = ignore_broken_pipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &action, nullptr);
  CLI::App app{"Runs quillon over the conditions of an experiment, in parallel, and summarises each condition."};
  tools::set_up_app(app);
  const std::string program = program_path(argc > 0 ? argv[0] : "quillon-sweep");
  const std::vector<tools::Command> commands = {add_run(app, program), add_collect(app), add_job(app, program)};
  if (const auto status = tools::parse_command_line(app, argc, argv)) return *status;
  return tools::run_chosen(commands);
}

}  // namespace quillon::sweep
