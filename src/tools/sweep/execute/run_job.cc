// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/run_job.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/rtp/compare.h"
#include "tools/sweep/execute/child_process.h"
#include "tools/sweep/execute/generated_channel.h"
#include "tools/sweep/execute/memory_file.h"
#include "tools/sweep/files/content_digest.h"
#include "tools/sweep/files/csv.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/files/sweep_lock.h"
#include "tools/sweep/plan/sweep_settings.h"
#include "tools/sweep/results/statistics_file.h"
#include "tools/sweep/results/sweep_results.h"

namespace quillon::sweep {

namespace {

// The largest input stream whose run writes its output stream (no larger) to
// memory instead of a file that is read once and removed.
constexpr std::int64_t kOutputInMemoryBytes = std::int64_t{16} << 20;

// Makes the run directory, or removes everything in it when it is there
// already, so that a run that starts again (resumed, or on a longer pattern)
// leaves nothing of the earlier try; a directory made here is empty.
bool prepare_run_directory(const std::string& directory, const RunParameters& parameters, bool* made,
                           std::string* error) {
  *made = ::mkdir(directory.c_str(), 0777) == 0;
  if (!*made) {
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(directory, failure)) {
      if (entry.path().filename() == kRunJobErrorsFile) continue;
      std::filesystem::remove_all(entry.path(), failure);
      if (failure) break;
    }
    if (failure && failure != std::errc::no_such_file_or_directory) {
      *error = "cannot empty " + directory + ": " + failure.message();
      return false;
    }
    if (failure && !make_directories(directory, error)) return false;
  }
  for (const auto& name : {parameters.general.log_report_path, parameters.general.statistics_path}) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && !make_directories(directory + "/" + name.substr(0, slash), error)) {
      return false;
    }
  }
  return true;
}

// What `quillon-stream compare` measures between the run's input and output.
std::string stream_figures(const std::string& input, const std::string& output) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  double mean_delay = kNan;
  double max_delay = kNan;
  double longest = kNan;
  rtp::StreamReader in;
  rtp::StreamReader out;
  rtp::CompareSummary summary;
  std::string error;
  if (in.open(input, &error) && out.open(output, &error) &&
      compare_streams(
          in, out, [](const rtp::PacketFate&) {}, &summary, &error)) {
    longest = static_cast<double>(summary.longest_loss_run());
    if (summary.delivered_packets() > 0) {
      mean_delay = summary.mean_delay_ms();
      max_delay = static_cast<double>(summary.max_delay_ms());
    }
  }
  return "mean_delay_ms " + number_text(mean_delay) + "\nmax_delay_ms " + number_text(max_delay) +
         "\nlongest_loss_run " + number_text(longest) + "\n";
}

// The mean over the frames of their mean squared error, from the psnr_db
// column of evaluate's frame table (PSNR = 10 log10(255^2 / MSE), inf for
// equal pictures); nan without a frame that has one. Averaged as errors, not
// as decibels, equal pictures weigh as what they are, and no cap is needed.
double mean_frame_mse(const std::string& frames_csv) {
  std::istringstream lines(frames_csv);
  std::string line;
  std::vector<std::string> fields;
  if (!std::getline(lines, line) || !parse_csv_line(line, &fields)) return std::nan("");
  const auto column = std::find(fields.begin(), fields.end(), "psnr_db");
  if (column == fields.end()) return std::nan("");
  const std::size_t place = static_cast<std::size_t>(column - fields.begin());
  double sum = 0;
  int frames = 0;
  while (std::getline(lines, line)) {
    if (!parse_csv_line(line, &fields) || fields.size() <= place) continue;
    const std::string& psnr = fields[place];
    if (psnr == "inf") {
      ++frames;
      continue;
    }
    char* end = nullptr;
    const double db = std::strtod(psnr.c_str(), &end);
    if (psnr.empty() || end != psnr.c_str() + psnr.size() || !std::isfinite(db)) continue;
    sum += 255.0 * 255.0 * std::pow(10.0, -db / 10.0);
    ++frames;
  }
  return frames > 0 ? sum / frames : std::nan("");
}

// The quality a viewer would see, as quillon-video evaluates it; nan when the
// streams cannot be evaluated, with the reason in the run's directory.
std::string video_figures(const std::string& program, const std::vector<std::string>& options,
                          const std::string& sent, const std::string& received, const std::string& directory) {
  const char* json_name = "sweep-video.json";
  const std::string frames_path = directory + "/sweep-video-frames.csv";
  std::vector<std::string> argv = {program, "evaluate", "--sent", sent, "--received", received, "--json",
                                   "--csv", frames_path};
  argv.insert(argv.end(), options.begin(), options.end());
  std::string error;
  const RunOutcome outcome = run_child(ChildSpec{argv, directory, json_name, kRunVideoErrorFile, false}, &error);
  std::string json_text;
  read_file(directory + "/" + json_name, &json_text);
  std::remove((directory + "/" + json_name).c_str());
  std::string frames;
  read_file(frames_path, &frames);
  std::remove(frames_path.c_str());
  std::string text;
  if (!outcome.succeeded()) return text;
  const nlohmann::json summary = nlohmann::json::parse(json_text, nullptr, false);
  if (!summary.is_object()) return text;
  for (const auto& [name, value] : summary.items()) {
    if (value.is_number()) text += "video_" + name + " " + number_text(value.get<double>()) + "\n";
  }
  const double mse = mean_frame_mse(frames);
  if (!std::isnan(mse)) text += std::string(kMeanMseFigure) + " " + number_text(mse) + "\n";
  return text;
}

// Bits the run took from its pattern, or -1 when its statistics file does not say.
double pattern_bits_read(const std::string& statistics_path) {
  std::string text;
  if (!read_file(statistics_path, &text)) return -1;
  const Figures figures = parse_statistics(text);
  const auto& bits = figures[static_cast<std::size_t>(figure_index("bits_total"))];
  return bits ? bits->value : -1;
}

}  // namespace

std::vector<std::string> job_figure_names(const Plan& plan) {
  std::vector<std::string> names = {"mean_delay_ms", "max_delay_ms", "longest_loss_run"};
  names.insert(names.end(), plan.video_figures.begin(), plan.video_figures.end());
  return names;
}

std::vector<std::string> video_figure_names(const std::string& sweep_directory, const Plan& plan) {
  std::vector<std::string> names;
  if (!plan.has_video()) return names;
  for (const auto& run : plan.runs) {
    std::string text;
    if (!read_file(sweep_directory + "/" + run.directory + "/" + kRunStatusFile, &text)) continue;
    std::istringstream lines(text);
    std::string name;
    std::string value;
    while (lines >> name >> value) {
      if (name.rfind("video_", 0) == 0 && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  return names;
}

bool RunJob::load(const std::string& sweep_directory, const Plan& plan, int run_number, const JobOptions& options,
                  std::string* error, std::map<int, RunParameters>* read) {
  if (run_number < 1 || run_number > static_cast<int>(plan.runs.size())) {
    *error = "the sweep has no run " + std::to_string(run_number);
    return false;
  }
  const PlannedRun& run = plan.runs[static_cast<std::size_t>(run_number - 1)];
  const Condition& condition = plan.condition_of(run);
  options_ = options;
  directory_ = sweep_directory + "/" + run.directory;
  parameter_file_ = sweep_directory + "/" + condition.parameter_file;
  if (read != nullptr && read->count(condition.number) > 0) {
    parameters_ = read->at(condition.number);
  } else {
    std::string text;
    if (!read_parameter_text(parameter_file_, &text, error)) return false;
    parameters_ = read_run_parameters(text);
    // The file may have been edited since the sweep was planned: it gets
    // the checks that planning gave it, so that no run writes outside its
    // directory or over the sweep's own files.
    if (const std::string problem = check_run_files(parameters_); !problem.empty()) {
      *error = problem + " (" + parameter_file_ + ")";
      return false;
    }
    if (read != nullptr) (*read)[condition.number] = parameters_;
  }
  output_ = base_name(parameters_.packet_data_agent.output_path);
  input_ = condition.input;
  video_ = condition.video;
  definition_ = run.definition;
  generated_ = condition.pattern.empty();
  pattern_ = generated_ ? directory_ + "/" + kRunPatternFile : condition.pattern;
  seed_ = run.seed;
  start_position_ = run.start_position;
  pattern_bytes_ = run.pattern_bytes;
  if (!generated_) return true;
  // Only a generated channel, uniform, Gilbert-Elliott or a simulated link, gets here.
  const ChannelKind kind =
      channel_named(plan.factor(condition, "channel")).value_or(ChannelKind::kGilbertElliott);
  if (kind == ChannelKind::kWcdma) {
    link_.emplace();
    return link_settings([&](const std::string& key) { return plan.factor(condition, key); }, &*link_, error);
  }
  return channel_model(kind, plan.factor(condition, "ber"), plan.factor(condition, "mean_burst_bits"),
                       plan.factor(condition, "bad_ber"), &model_, error);
}

bool RunJob::prepare(std::string* error) {
  return prepare_run_directory(directory_, parameters_, &directory_made_, error) &&
         (!generated_ || (link_ ? write_link_pattern(pattern_, *link_, seed_, pattern_bytes_, error)
                                : write_generated_pattern(pattern_, model_, seed_, pattern_bytes_, error)));
}

ChildSpec RunJob::child() const {
  const std::vector<std::string> argv = {options_.quillon.empty() ? std::string("quillon") : options_.quillon,
                                         parameter_file_, "-e", pattern_, "-i", input_, "-o", output_,
                                         "-p", std::to_string(start_position_)};
  // A log report that finish() would remove is not written where it can be
  // helped, nor an output stream that it reads once and removes (one that
  // quillon-video reads stays a file, and one of a long stream stays out of
  // memory).
  const bool in_process = options_.quillon.empty();
  ChildSpec child{argv,           directory_, kRunStdoutFile, kRunStderrFile, in_process,
                  !in_process || options_.keep == KeepMode::kAll};
  struct stat input {};
  child.output_stream_in_memory = in_process && options_.keep != KeepMode::kAll && video_.empty() &&
                                  ::stat(input_.c_str(), &input) == 0 && input.st_size <= kOutputInMemoryBytes;
  return child;
}

bool RunJob::wrapped_round(const RunOutcome& outcome) {
  if (!generated_ || !outcome.succeeded() || pattern_bytes_ >= kLongestPatternBytes) return false;
  const double bits = pattern_bits_read(directory_ + "/" + parameters_.general.statistics_path);
  if (!(bits > 8.0 * static_cast<double>(pattern_bytes_))) return false;
  pattern_bytes_ = std::min(2 * pattern_bytes_, kLongestPatternBytes);
  return true;
}

bool RunJob::finish(const RunOutcome& outcome, std::string* error) {
  const bool output_in_memory = outcome.output_stream_fd >= 0;
  const std::string output_path =
      output_in_memory ? memory_file_path(outcome.output_stream_fd) : directory_ + "/" + output_;
  std::string figures = "pattern_bytes " + std::to_string(pattern_bytes_) + "\n" +
                        stream_figures(input_, output_path);
  if (!video_.empty()) {
    figures += video_figures(options_.video_program, options_.video_options, video_, output_path, directory_);
  }
  if (generated_) std::remove(pattern_.c_str());
  // What the run left out is not there to remove.
  if (options_.keep != KeepMode::kAll) {
    if (!output_in_memory) std::remove(output_path.c_str());
    if (!outcome.log_report_left_out) std::remove((directory_ + "/" + parameters_.general.log_report_path).c_str());
  }
  // The sweep's own empty files would only take room. A worker's run leaves
  // no empty standard error file, and a directory just made holds no job's errors.
  std::vector<const char*> own_files;
  if (!outcome.in_worker) own_files.push_back(kRunStderrFile);
  if (!directory_made_) own_files.push_back(kRunJobErrorsFile);
  if (!video_.empty()) own_files.push_back(kRunVideoErrorFile);
  for (const char* name : own_files) {
    const std::string path = directory_ + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && info.st_size == 0) std::remove(path.c_str());
  }
  const bool keeps_results = options_.keep != KeepMode::kNone;
  if (!keeps_results) figures += keep_figures_in_status();
  // What a resumed sweep checks before it takes the run as finished; with
  // --keep none the result files are gone.
  figures += "definition " + definition_ + "\n";
  if (keeps_results) {
    for (const std::string& name : {parameters_.general.statistics_path, std::string("data.txt"),
                                    std::string(kRunStdoutFile)}) {
      std::string digest;
      std::string missing;
      if (file_sha256_hex(directory_ + "/" + name, &digest, &missing)) {
        figures += kResultDigestPrefix + name + " " + digest + "\n";
      }
    }
  }
  // Written last, and whole or empty: a run with a status file that says how it ended is complete.
  return write_small_file(directory_ + "/" + kRunStatusFile, status_file_text(outcome) + figures, error);
}

std::string RunJob::keep_figures_in_status() {
  // Only the status survives: it holds the statistics figures as the run wrote them.
  const std::string statistics = directory_ + "/" + parameters_.general.statistics_path;
  std::string text;
  std::string lines;
  if (read_file(statistics, &text)) {
    const Figures parsed = parse_statistics(text);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      if (parsed[i]) lines += std::string(figure_specs()[i].name) + " " + parsed[i]->text + "\n";
    }
  }
  for (const std::string& name : {statistics, directory_ + "/data.txt", directory_ + "/" + kRunStdoutFile}) {
    std::remove(name.c_str());
  }
  return lines;
}

bool RunJob::make(std::string* error) {
  RunOutcome outcome;
  do {
    if (!prepare(error)) return false;
    outcome = run_child(child(), error);
    if (!error->empty()) return false;
  } while (wrapped_round(outcome));
  return finish(outcome, error);
}

JobOptions job_options(const std::string& program, const std::string& quillon, KeepMode keep,
                       const std::vector<std::string>& video_options) {
  return JobOptions{quillon, keep, program.substr(0, program.rfind('/') + 1) + "quillon-video",
                    video_options};
}

bool run_job(const std::string& sweep_directory, const Plan& plan, int run_number, const JobOptions& options,
             std::string* error) {
  RunJob job;
  if (!job.load(sweep_directory, plan, run_number, options, error)) return false;
  // Jobs of one sweep run side by side; two of one run must not.
  DirectoryLock lock;
  const std::string directory = sweep_directory + "/" + plan.runs[static_cast<std::size_t>(run_number - 1)].directory;
  return make_directories(directory, error) && lock.lock_run(directory, error) && job.make(error);
}

std::vector<std::string> job_argv(const std::string& sweep_program,
                                  const std::string& sweep_directory, int run_number,
                                  const JobOptions& options) {
  std::vector<std::string> argv = {sweep_program, "job", sweep_directory,
                                   std::to_string(run_number)};
  if (options.keep != KeepMode::kResults)
    argv.insert(argv.end(), {"--keep", keep_name(options.keep)});
  if (!options.quillon.empty()) argv.insert(argv.end(), {"--quillon", options.quillon});
  for (const auto& word : options.video_options) argv.push_back("--video-option=" + word);
  return argv;
}

std::string job_command(const std::string& sweep_program, const std::string& sweep_directory, int run_number,
                        const JobOptions& options) {
  std::string command;
  for (const std::string& word : job_argv(sweep_program, sweep_directory, run_number, options)) {
    command += (command.empty() ? "" : " ") + tools::shell_quote(word);
  }
  return command;
}

}  // namespace quillon::sweep
