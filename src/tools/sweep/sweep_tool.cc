// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/sweep_tool.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tools/common/cli_app.h"
#include "tools/pattern_models/wcdma_options.h"
#include "tools/sweep/plan/experiment_file.h"
#include "tools/sweep/plan/experiment_override.h"
#include "tools/sweep/report/factor_plots.h"
#include "tools/sweep/sweep_commands.h"

namespace quillon::sweep {

namespace {

// This program's absolute name, which the jobs run again.
std::string program_path(const char* argv0) {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. When the
  // link cannot be read, argv[0] is used as it was given, which may be a relative name.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string(argv0);
}

// The run options that need work after parsing, kept as typed. Options whose value maps straight
// to a field are bound to the Experiment itself in add_experiment_options, and
// experiment_from_flags joins the two.
struct RunFlags {
  std::string source;  // parameter file or experiment file
  std::vector<std::string> set;
  std::string channel;
  std::vector<std::string> ber, mean_burst, bad_ber;
  // --channel wcdma: each link option's comma lists, or a flag, by option name.
  std::map<std::string, std::vector<std::string>> link_lists;
  std::map<std::string, bool> link_flags;
  std::vector<std::string> plot;
  std::string plot_format;
  std::string keep;
  std::string interval;
  std::vector<std::string> video;
  // Borrowed from the CLI::App, which owns them. given() asks them whether an option was typed,
  // which the stored value alone cannot tell.
  std::vector<CLI::Option*> describing;  // flags that describe the experiment
};

// Each --plot value as a plot of its own, in the order given.
bool parse_plots(const std::vector<std::string>& texts, std::vector<PlotChoice>* plots, std::string* error) {
  for (const auto& text : texts) {
    PlotChoice plot;
    if (!parse_plot_choice(text, &plot, error)) return false;
    plots->push_back(plot);
  }
  return true;
}

// The options of the report that run and collect share.
void add_report_options(CLI::App* sub, ReportOptions& report, std::string& plot_format) {
  // Plots are drawn here now; the option stays so that older command lines still run.
  static std::string unused_gnuplot;
  // CLI11 keeps a reference to the variable and writes to it during parsing, after this function
  // has returned, hence the static storage. The empty group name keeps the option out of the help
  // text.
  sub->add_option("--gnuplot", unused_gnuplot, "No longer used: the plots are drawn by quillon-sweep itself")
      ->group("");
  sub->add_option("--plot-format", plot_format, "svg (default) or png: plot-FIGURE.png as well, made by rsvg-convert")
      ->check(CLI::IsMember({"svg", "png"}));
  // The callback refers to report itself and runs during parsing, so report must outlive the
  // parse. Both callers keep it in an object held by a shared pointer.
  sub->add_flag_function("--no-report", [&report](std::int64_t) { report.write_report = false; },
                "Write no report page (DIR/report.html)");
}

// Flattens the comma lists of a repeated option into one list and puts each number into its
// canonical text. For example, --ber 0.001,0.01 --ber 0.1 arrives as two words and leaves as three
// values. An option not given adds nothing, and a bad part stops the whole list with false.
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

// The link factors of the options given, in the pattern tool's order of its options.
bool link_factors(const RunFlags& flags, std::vector<SettingFactor>* link, std::string* error) {
  for (const pattern_models::WcdmaOptionName& option : pattern_models::wcdma_option_names()) {
    SettingFactor factor;
    factor.key = link_factor_key(option.name);
    // A flag has no list of values, so when set it becomes a factor with the single value "on",
    // and when not set it adds no factor. at() throws for a missing name, so this relies on
    // add_experiment_options having made an entry for each option while registering it.
    if (option.flag) {
      if (!flags.link_flags.at(option.name)) continue;
      factor.values = {"on"};
    } else {
      for (const auto& word : flags.link_lists.at(option.name)) {
        if (!split_values("--" + option.name, word, &factor.values, error)) return false;
      }
      // No values means that the option was not typed, so it must not become a factor without
      // levels.
      if (factor.values.empty()) continue;
    }
    link->push_back(factor);
  }
  return true;
}

// count() tells a typed option from one that merely holds its default, so that make_experiment
// lets only typed options replace the experiment file's values. The name must be spelled with its
// dashes, as registered; a name that is not in describing gives false.
bool given(const RunFlags& flags, const std::string& name) {
  for (const CLI::Option* option : flags.describing) {
    if (option->get_name() == name && option->count() > 0) return true;
  }
  return false;
}

// The experiment that the flags describe; the options CLI11 fills in directly are in *e already.
bool experiment_from_flags(const RunFlags& flags, Experiment* e, std::string* error) {
  // Provisional when the source is an experiment file: make_experiment then replaces the whole
  // Experiment with the one read from it.
  e->parameter_file = flags.source;
  for (const auto& text : flags.set) {
    SettingFactor factor;
    if (!parse_setting_factor(text, &factor, error)) return false;
    e->settings.push_back(factor);
  }
  // The fallbacks serve options left out, whose text is empty, and match the defaults in the help
  // text. Misspelt names do not get this far, because the IsMember checks refuse them during
  // parsing.
  e->channel = channel_named(flags.channel).value_or(ChannelKind::kRecorded);
  e->keep = keep_named(flags.keep).value_or(KeepMode::kResults);
  // A word without '=' is the sent stream for every input and so must be the only word. Otherwise
  // the first '=' splits the pair: in.rtp=sent.rtp gives "in.rtp" and "sent.rtp", and a=b=c gives
  // "a" and "b=c". The words =x and a= are refused because one side is empty.
  for (const auto& word : flags.video) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      if (flags.video.size() > 1) {
        *error = "--video " + word + ": give one sent stream for every input, or INPUT=SENT for each";
        return false;
      }
      e->video = word;
    } else if (equals == 0 || equals + 1 == word.size()) {
      *error = "--video " + word + " is not INPUT=SENT";
      return false;
    } else {
      e->video_pairs.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
  }
  if (const auto method = interval_method_named(flags.interval)) e->intervals.method = *method;
  if (!link_factors(flags, &e->link, error)) return false;
  // The chain stops at the first failure, so *error holds the message of the first bad option in
  // this order.
  return number_list("--ber", flags.ber, &e->ber, error) &&
         number_list("--mean-burst", flags.mean_burst, &e->mean_burst_bits, error) &&
         number_list("--bad-ber", flags.bad_ber, &e->bad_ber, error) &&
         parse_plots(flags.plot, &e->plots, error);
}

// Builds the experiment from the flags, or reads it from the experiment file
// with the flags given beside it in place of the file's values.
bool make_experiment(const RunFlags& flags, RunCommandOptions* run, std::string* error) {
  Experiment& e = run->experiment;
  if (!experiment_from_flags(flags, &e, error)) return false;
  if (!is_experiment_file_name(flags.source)) return true;
  run->experiment_file = flags.source;
  Experiment file;
  if (!read_experiment_file(flags.source, &file, error)) return false;
  // Typed options are carried from e into file, and only then does file replace e; assigning first
  // would lose them. Going by given() keeps defaults that nobody typed from hiding values that the
  // file sets.
  override_experiment([&](const std::string& option) { return given(flags, option); }, e, &file);
  e = file;
  return true;
}

// What the options of run write into. CLI11 holds references to these fields, so the object must
// keep its address from registration until the command has run.
struct RunCommand {
  RunCommandOptions run;
  RunFlags flags;
};

// --confidence, --interval and the bootstrap's options, for run and collect.
template <typename Seed>
void add_interval_options(CLI::App* sub, double* confidence, std::string* interval, int* resamples, Seed* seed,
                          std::vector<CLI::Option*>* added) {
  // Each option is also listed in *added, so that run can count it among those that describe the
  // experiment. Seed is deduced from the pointer, so each caller may pass a field of its own type.
  added->push_back(sub->add_option("--confidence", *confidence, "Confidence level of the intervals: 0.9, 0.95 "
                                                                 "(default) or 0.99")
                       ->check(CLI::IsMember({0.9, 0.95, 0.99})));
  added->push_back(sub->add_option("--interval", *interval,
                                   "t (default): Student's t over the runs; wilson: beside it, the Wilson score "
                                   "interval of each proportion's counts pooled over the runs; bootstrap: the "
                                   "percentile bootstrap interval of every mean")
                       ->check(CLI::IsMember({"t", "wilson", "bootstrap"})));
  added->push_back(sub->add_option("--bootstrap-resamples", *resamples, "Resamples of --interval bootstrap "
                                                                         "(default 10000)")
                       ->check(CLI::Range(1, kMostResamples)));
  added->push_back(sub->add_option("--bootstrap-seed", *seed, "Seed of --interval bootstrap (default 1)")
                       ->check(CLI::NonNegativeNumber));
}

// Registers the options that describe an experiment, each of which also goes into d, the list that
// given() searches. An option added here without that step would look untyped to given(), even
// when typed beside an experiment file. Options about carrying out the sweep, such as --jobs and
// --out, are registered in add_run and stay out of d.
void add_experiment_options(CLI::App* sub, RunCommand& c) {
  Experiment& e = c.run.experiment;
  auto& d = c.flags.describing;
  d.push_back(sub->add_option("--set", c.flags.set,
                              "KEY=V1,V2,...: a setting of the parameter file by its key and its values (several "
                              "--set make a full grid; input=A.rtp,B.rtp varies the input stream)"));
  d.push_back(sub->add_option("--channel", c.flags.channel, "recorded (default), uniform, gilbert-elliott or wcdma")
                  ->check(CLI::IsMember({"recorded", "uniform", "gilbert-elliott", "wcdma"})));
  // The simulated link's options, as quillon-pattern generate --model wcdma has them; lists are factors.
  for (const pattern_models::WcdmaOptionName& option : pattern_models::wcdma_option_names()) {
    // operator[] makes the entry here, as false or an empty list, and CLI11 keeps a reference to
    // it. That works because a std::map does not move its entries when later ones are added.
    // link_factors relies on these entries being present.
    if (option.flag) {
      d.push_back(sub->add_flag("--" + option.name, c.flags.link_flags[option.name],
                                "wcdma: the link option --" + option.name + " (docs/channel.md)"));
    } else {
      d.push_back(sub->add_option("--" + option.name, c.flags.link_lists[option.name],
                                  "wcdma: values of the link option --" + option.name + " (V1,V2,...)"));
    }
  }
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
  // The three ways to choose start positions rule each other out. CLI11 applies an exclusion in
  // both directions, so these calls cover all pairs.
  starts->excludes(step)->excludes(list);
  step->excludes(list);
  d.insert(d.end(), {starts, step, list});
  // expected(1) takes one word per use, so the option does not swallow words that follow it, such
  // as the parameter file. TakeAll then collects the words of all uses. --video-option and --plot
  // work the same way.
  d.push_back(sub->add_option("--video", c.flags.video,
                              "SENT.rtp: evaluate every run as H.264 video against this sent RTP stream "
                              "(quillon-video's figures become columns video_...); or INPUT=SENT, repeated: each "
                              "input stream against its own")
                  ->expected(1)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  d.push_back(sub->add_option("--video-option", e.video_options,
                              "One more word for every quillon-video evaluate, as it is (--video-option=--deadline-ms=150); "
                              "repeat it for more")
                  ->expected(1)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  d.push_back(sub->add_option("--keep", c.flags.keep, "What each run keeps: results (default), all, or none (its status alone, which holds its figures)")
                  ->check(CLI::IsMember({"results", "all", "none"})));
  d.push_back(sub->add_option("--plot", c.flags.plot,
                              "x=FACTOR,by=FACTOR,y=FIGURE[,independent-y]: a plot, to DIR/plot-FIGURE.svg; give it "
                              "again for more")
                  ->expected(1)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  add_interval_options(sub, &e.intervals.confidence, &c.flags.interval, &e.intervals.resamples, &e.intervals.seed, &d);
}

// Registers run and returns the subcommand with the action to call when it is chosen. Parsing
// fills *c; the action then turns the flags into an Experiment and hands over to run_command. The
// action holds the shared pointer, and so keeps alive the fields that the options write to after
// this function has returned.
tools::Command add_run(CLI::App& app, const std::string& program, const std::vector<std::string>& command_line) {
  auto c = std::make_shared<RunCommand>();
  CLI::App* sub = app.add_subcommand(
      "run", "Run an experiment and report on it (or write its jobs with --emit-jobs). Exit status 3: some run "
             "failed (every file is written all the same); 130: interrupted");
  sub->add_option("PARAMS", c->flags.source, "Parameter file of the runs, or an experiment file (NAME.toml)")
      ->required();
  add_experiment_options(sub, *c);
  RunCommandOptions& run = c->run;
  // FILE is optional: the bare option gets "-", which stands for standard output, while an option
  // not given leaves the field alone.
  sub->add_option("--print-experiment", run.print_experiment,
                  "Write the experiment file that this command line means to FILE (names relative to its folder) "
                  "or, without FILE, to standard output (absolute names), and stop")
      ->expected(0, 1)
      ->default_str("-");
  sub->add_option("--jobs,-j", run.jobs, "Runs at a time (default: one per core)")->check(CLI::PositiveNumber);
  // Not marked as required for the parser, because --print-experiment does without it.
  sub->add_option("--out", run.out, "Sweep directory (new or empty, or the one to finish with --resume); required unless --print-experiment");
  sub->add_flag("--resume", run.resume, "Finish the sweep in --out: make only its missing and failed runs");
  sub->add_option("--quillon", run.quillon,
                  "Run this simulator program (default: the simulator linked into quillon-sweep, "
                  "in long-lived workers)");
  auto* emit = sub->add_option("--emit-jobs", run.emit_jobs,
                               "Write one shell command per run still to do to FILE (- for standard output) instead "
                               "of running");
  // The parser enforces these rules itself: --slurm and --emit-jobs cannot be combined, and the
  // two options below are refused without --slurm.
  auto* slurm = sub->add_flag("--slurm", run.slurm.enabled, "Run the sweep as a Slurm job array (sbatch from PATH)")
                    ->excludes(emit);
  sub->add_option("--slurm-option", run.slurm.sbatch_options, "One more word for sbatch (--slurm-option=--time=10)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->needs(slurm);
  sub->add_option("--runs-per-task", run.slurm.runs_per_task, "Runs per task of the Slurm job array (default 1)")
      ->check(CLI::PositiveNumber)
      ->needs(slurm);
  add_report_options(sub, run.report, c->flags.plot_format);
  sub->add_flag("--quiet,-q", run.report.quiet, "No progress line");
  sub->add_flag("--append-data-txt", run.report.append_data_txt,
                "Append every run's data.txt values to ./data.txt, in run order");
  sub->add_flag("--allow-video-failures", run.report.allow_video_failures,
                "Runs whose video cannot be evaluated do not make the exit status 3");
  auto* until = sub->add_option("--until-ci-width", run.until_ci_width,
                                "Add replications per condition, --replications at a time, until the half-width of the "
                                "plotted figure's interval is at most W")
                    ->check(CLI::PositiveNumber);
  // A limit on added replications has no meaning without --until-ci-width, hence needs(until).
  // Both bounds are spelled as std::int64_t so that the range check is made for that type and not
  // for int.
  sub->add_option("--max-replications", run.max_replications,
                  "The most replications --until-ci-width gives a condition (default 1000)")
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{1000000}))
      ->needs(until);
  return {sub, [c, program, command_line] {
            std::string error;
            c->run.command_line = command_line;
            if (!make_experiment(c->flags, &c->run, &error)) return tools::fail(error);
            c->run.report.plot_files.png = c->flags.plot_format == "png";
            return run_command(c->run, program);
          }};
}

// A command on a sweep directory: its first argument, DIR, goes to *directory.
CLI::App* add_directory_command(CLI::App& app, const std::string& name,
                                const std::string& description, std::string* directory) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->add_option("DIR", *directory, "Sweep directory")->required();
  return sub;
}

// Registers collect, whose options go into ReportOptions and not into an Experiment: --interval is
// passed on as text, and --plot only adds to the plots that the experiment has. The action shares
// ownership of the options for the same reason as in add_run.
tools::Command add_collect(CLI::App& app) {
  struct Options {
    std::string directory;
    std::vector<std::string> plot;
    std::string plot_format;
    ReportOptions report;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub =
      add_directory_command(app, "collect",
                            "Report on a sweep directory whose runs were made elsewhere "
                            "(--emit-jobs); exit status 3: some run failed or "
                            "did not finish",
                            &o->directory);
  add_report_options(sub, o->report, o->plot_format);
  sub->add_option("--plot", o->plot,
                  "x=FACTOR,by=FACTOR,y=FIGURE[,independent-y]: one more plot besides the experiment's, to "
                  "DIR/plot-FIGURE.svg; give it again for more")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_flag("--append-data-txt", o->report.append_data_txt,
                "Append every run's data.txt values to ./data.txt, in run order");
  sub->add_flag("--allow-video-failures", o->report.allow_video_failures,
                "Runs whose video cannot be evaluated do not make the exit status 3");
  // collect has no experiment file whose values typed options could replace, so the list that
  // add_interval_options fills is dropped.
  std::vector<CLI::Option*> ignored;
  add_interval_options(sub, &o->report.confidence, &o->report.interval, &o->report.resamples,
                       &o->report.bootstrap_seed, &ignored);
  return {sub, [o] {
            std::string error;
            if (!parse_plots(o->plot, &o->report.plots, &error)) return tools::fail(error);
            o->report.plot_files.png = o->plot_format == "png";
            return collect_command(o->directory, o->report);
          }};
}

tools::Command add_report(CLI::App& app) {
  struct Options {
    std::string directory;
    std::string output;
    std::vector<std::string> plot;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = add_directory_command(
      app, "report",
      "Write the report page of a sweep directory: one self-contained HTML file (DIR/report.html)",
      &o->directory);
  sub->add_option("-o,--output", o->output, "The page's file (default DIR/report.html; - for standard output)");
  sub->add_option("--plot", o->plot, "x=FACTOR,by=FACTOR,y=FIGURE[,independent-y]: one more plot on the page")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  return {sub, [o] {
            std::string error;
            std::vector<PlotChoice> plots;
            if (!parse_plots(o->plot, &plots, &error)) return tools::fail(error);
            return report_command(o->directory, o->output, plots);
          }};
}

// Registers compare. Its intervals are t intervals only, so it offers --confidence by itself and
// does without add_interval_options, which would bring the other methods and the bootstrap's
// settings.
tools::Command add_compare(CLI::App& app) {
  struct Options {
    std::string directory;
    std::string factor;
    std::string figure = "packet_loss_rate";
    ReportOptions report;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = add_directory_command(
      app, "compare",
      "Paired differences between the conditions that differ in one factor, replication by "
      "replication (each "
      "replication sees the same channel in every condition); exit status 3: some run failed",
      &o->directory);
  sub->add_option("--by", o->factor, "The factor whose values are compared (each against its first)")->required();
  sub->add_option("--figure", o->figure, "The figure of the table (default packet_loss_rate; the CSV file has all)");
  sub->add_option("--confidence", o->report.confidence,
                  "Confidence level of the t intervals: 0.9, 0.95 or 0.99 (default: the sweep's)")
      ->check(CLI::IsMember({0.9, 0.95, 0.99}));
  return {sub, [o] { return compare_command(o->directory, o->factor, o->figure, o->report); }};
}

// Registers job, which makes a single run, as the lines written by --emit-jobs ask for. Its --keep
// accepts the same three words as that of run but starts as "results", so an omitted option needs
// no fallback like the one in experiment_from_flags.
tools::Command add_job(CLI::App& app, const std::string& program) {
  struct Options {
    std::string directory;
    int run = 0;
    std::string keep = "results";
    std::string quillon;
    std::vector<std::string> video_options;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = add_directory_command(
      app, "job", "Make one run of a prepared sweep (each line of --emit-jobs is one)",
      &o->directory);
  sub->add_option("RUN", o->run, "Run number")->required();
  sub->add_option("--keep", o->keep, "What the run keeps: results (default), all or none")
      ->check(CLI::IsMember({"results", "all", "none"}));
  sub->add_option("--quillon", o->quillon, "The simulator program (default: the one linked into quillon-sweep)");
  sub->add_option("--video-option", o->video_options, "One more word for quillon-video evaluate, as it is")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  return {sub, [o, program] {
            return job_command_main(o->directory, o->run, o->keep, o->quillon, o->video_options, program);
          }};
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
  // Lets system calls that the signal interrupts be restarted, where the system supports it,
  // rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &action, nullptr);
  CLI::App app{"Runs quillon over the conditions of an experiment, in parallel, and summarises each condition."};
  tools::set_up_app(app);
  const std::string program = program_path(argc > 0 ? argv[0] : "quillon-sweep");
  // The subcommands must be registered before the parse. commands has to live until run_chosen
  // returns, since its actions own the structures that the parse writes to. run also gets the
  // words of the command line as they were passed in.
  const std::vector<tools::Command> commands = {add_run(app, program, std::vector<std::string>(argv, argv + argc)),
                                                add_collect(app), add_report(app), add_compare(app),
                                                add_job(app, program)};
  // A status here means that parsing has already settled the outcome, so no command is run.
  if (const auto status = tools::parse_command_line(app, argc, argv)) return *status;
  return tools::run_chosen(commands);
}

}  // namespace quillon::sweep
