// SPDX-License-Identifier: GPL-3.0-or-later
// One run of a sweep from start to finish, as `quillon-sweep job DIR RUN`
// does it (each line of --emit-jobs is one such command; the local pool takes
// the same steps for a run on a recorded pattern, with the simulator's run in
// a worker of the pool): empty the run directory, write the generated pattern
// when the channel is generated, run the simulator, measure the streams as
// `quillon-stream compare` does, remove what --keep does not keep, and record
// the exit status last, so that a run with a status file is complete.
//
// The run directory then holds the simulator's files (the log report and the
// output stream only with --keep all; without it, a run in a worker writes its
// log report nowhere and its output stream to the worker's file in memory,
// where their names allow), sweep-stdout.txt, sweep-stderr.txt
// (unless empty) and sweep-status: "exit N" or "signal N", then "NAME VALUE"
// lines: pattern_bytes, mean_delay_ms, max_delay_ms, longest_loss_run,
// definition (the run's, sweep_plan.h), "sha256:FILE" for each result file
// kept (the statistics file, data.txt, sweep-stdout.txt), and
// with a sent video (--video) the video_ figures of its evaluation by
// `quillon-video evaluate` (a program of its own: its decoder's libraries
// would make every fork of the sweep slower).
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_RUN_JOB_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_RUN_JOB_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quillon/parameter_file.h"
#include "tools/channel/link_settings.h"
#include "tools/pattern_models/gilbert_elliott.h"
#include "tools/sweep/execute/child_process.h"
#include "tools/sweep/plan/experiment.h"
#include "tools/sweep/plan/sweep_plan.h"

namespace quillon::sweep {

struct JobOptions {
  std::string quillon;  // the simulator program; empty: the simulator linked into this program
  KeepMode keep = KeepMode::kResults;
  std::string video_program;  // quillon-video, which evaluates the runs with a sent video
  std::vector<std::string> video_options;  // more words for every evaluation
};

// The options of the jobs of a sweep made by `program` (this program's
// absolute name): quillon-video is the one beside it.
JobOptions job_options(const std::string& program, const std::string& quillon, KeepMode keep,
                       const std::vector<std::string>& video_options);

// The mean squared error of a run's frames (see video_figures), from which
// the summaries take the PSNR of the mean error.
inline constexpr const char* kMeanMseFigure = "video_mean_mse";

// The figures a job adds to the statistics file's, in the order of the
// status file: the streams', then the plan's video figures.
std::vector<std::string> job_figure_names(const Plan& plan);

// The video figures in the status files of the plan's runs, in the order in
// which they first appear: every number of `quillon-video evaluate --json`,
// named "video_" and its key.
std::vector<std::string> video_figure_names(const std::string& sweep_directory, const Plan& plan);

// One run's files and the steps of making it: prepare (empty the run
// directory, write the generated pattern), run child() to its end, and then
// finish (measure the streams, remove what is not kept, record the status).
// A run that wraps round its generated pattern is made again on one twice as
// long before it is finished; make() takes every step so. A run on a recorded
// pattern never is (the simulator wraps round a recorded pattern by design),
// so the pool takes its steps one by one and runs child() itself.
class RunJob {
 public:
  // Finds the run's files. False with *error when the run or its parameter
  // file cannot be found. `read` (when given) keeps the conditions' settings
  // already read, by condition number, for the next runs.
  bool load(const std::string& sweep_directory, const Plan& plan, int run_number, const JobOptions& options,
            std::string* error, std::map<int, RunParameters>* read = nullptr);
  // Every step, each child run to its end in a child of this process. False
  // with *error when the job cannot go on (the run's own failure is recorded
  // in its status file and is no error of the job).
  bool make(std::string* error);
  bool prepare(std::string* error);
  // The simulator's run: in process (in a forked child or a worker of the pool) unless the options name a program.
  ChildSpec child() const;
  bool finish(const RunOutcome& outcome, std::string* error);
  // True for a generated channel: making the pattern is work best done in the
  // run's own process, so the pool runs the whole job there.
  bool generated() const { return generated_; }

 private:
  // True when a run on a generated pattern read past its end; the pattern is
  // then doubled for the next prepare().
  bool wrapped_round(const RunOutcome& outcome);
  // With --keep none: the statistics figures as status lines; the result files are removed.
  std::string keep_figures_in_status();

  JobOptions options_;
  std::string directory_;
  std::string parameter_file_;
  std::string pattern_;
  std::string input_;
  std::string output_;
  std::string video_;
  std::string definition_;
  RunParameters parameters_;
  bool generated_ = false;
  pattern_models::GilbertElliott model_;
  std::optional<channel::LinkSettings> link_;  // --channel wcdma
  std::uint64_t seed_ = 0;
  std::int32_t start_position_ = 0;
  std::int64_t pattern_bytes_ = 0;
  bool directory_made_ = false;  // by the last prepare(): it held nothing before
};

// All the steps of run `run_number` in this process (the `job` command), its
// run directory locked; false with *error as RunJob::make.
bool run_job(const std::string& sweep_directory, const Plan& plan, int run_number, const JobOptions& options,
             std::string* error);

// The words of the command that makes one job (`quillon-sweep job DIR RUN`
// and the options it needs), and the same as one shell command (one line of
// --emit-jobs).
std::vector<std::string> job_argv(const std::string& sweep_program,
                                  const std::string& sweep_directory, int run_number,
                                  const JobOptions& options);
std::string job_command(const std::string& sweep_program, const std::string& sweep_directory, int run_number,
                        const JobOptions& options);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_RUN_JOB_H_
