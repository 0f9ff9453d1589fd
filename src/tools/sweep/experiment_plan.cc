/*
 * Crosses the values of every factor of an experiment into conditions and expands each condition
 * into numbered runs, touching the disk only to read. plan_experiment() hands the work to a
 * Planner, whose plan() reads the parameter file once, builds the axes and calls add_condition()
 * per combination; that one edits a copy of the parameter text, checks it and passes it to
 * add_runs(). Patterns and input streams are looked up once and remembered between conditions.
 * Directory names come last, since they depend on the total number of runs.
 */
#include "tools/sweep/experiment_plan.h"

#include <sys/stat.h>

#include <climits>
#include <map>

#include "tools/sweep/file_names.h"
#include "tools/sweep/generated_channel.h"
#include "tools/sweep/sweep_settings.h"

namespace quillon::sweep {

namespace {

struct Pattern {
  std::string canonical;
  std::int64_t length_bytes = 0;
};

// Fills in the resolved path and the size of a pattern file. Only a regular file gets through,
// because the size reported by stat() is taken as the length of the pattern.
bool load_pattern(const std::string& name, Pattern* pattern, std::string* error) {
  if (!canonical_path(name, &pattern->canonical, error)) {
    *error = "pattern file: " + *error;
    return false;
  }
  struct stat info {};
  if (::stat(pattern->canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "pattern file " + name + " is not a regular file";
    return false;
  }
  pattern->length_bytes = info.st_size;
  // An empty pattern has no position a run could start from: every start must be below the length.
  if (pattern->length_bytes == 0) {
    *error = "pattern file " + name + " is empty";
    return false;
  }
  // This limit also lets starts_for() narrow its positions to 32 bits without loss.
  if (pattern->length_bytes > kLongestPatternBytes) {
    *error = "pattern file " + name + " is longer than the simulator's 2^31 - 1 bytes";
    return false;
  }
  return true;
}

// The start positions of one pattern, each inside it (the simulator ignores a
// -p outside the pattern without a word, which would make a run silently
// start elsewhere).
bool starts_for(const Experiment& e, std::int64_t parameter_start, const std::vector<std::int64_t>& list,
                const std::string& name, const Pattern& pattern, std::vector<std::int32_t>* starts,
                std::string* error) {
  const std::string where = "pattern " + name + " (" + std::to_string(pattern.length_bytes) + " bytes)";
  // The sources of start positions are tried in a fixed order: a number of starts, then a step,
  // then the list file, and last the position in the parameter file.
  if (e.starts > 0) {
    // A pattern has one start position per byte, so 10 bytes allow at most 10 starts.
    if (e.starts > pattern.length_bytes) {
      *error = "--starts " + std::to_string(e.starts) + " is more start positions than " + where + " has";
      return false;
    }
    *starts = spread_starts(e.starts, pattern.length_bytes);
    return true;
  }
  if (e.start_step > 0) {
    *starts = stepped_starts(e.start_step, pattern.length_bytes);
    return true;
  }
  std::vector<std::int64_t> wanted = list;
  // Without a list file the single start is the one of this condition's parameters, which a
  // setting may have changed.
  if (e.start_list.empty()) wanted = {parameter_start};
  for (std::int64_t start : wanted) {
    // The length itself is already outside: a pattern of 100 bytes takes starts 0 to 99.
    if (start < 0 || start >= pattern.length_bytes) {
      *error = "start position " + std::to_string(start) + " lies outside " + where +
               (e.start_list.empty() ? " (from the parameter file; give --starts, --start-step or --start-list)"
                                     : " (from " + e.start_list + ")");
      return false;
    }
    starts->push_back(static_cast<std::int32_t>(start));
  }
  return true;
}

// Returns the first problem with the file names in the parameters, or an empty text when there is
// none. The log report and statistics names are compared with the sweep's own file names, because
// a run writing to one of those would collide with what the sweep keeps there.
std::string check_run_files(const RunParameters& parameters) {
  for (const auto& [what, name] : {std::pair<std::string, std::string>{"log report", parameters.general.log_report_path},
                                   {"statistics file", parameters.general.statistics_path}}) {
    std::string error = check_run_local_name(what, name);
    if (!error.empty()) return error;
    for (const char* own : {kRunStdoutFile, kRunStderrFile, kRunStatusFile, kRunPatternFile}) {
      if (name == own) return "the " + what + " may not be named " + name + ": the sweep keeps its own file there";
    }
  }
  if (parameters.packet_data_agent.input_path.empty()) return "the parameter file names no input RTP stream";
  // Only the last part of the output path is judged; its directory plays no role here.
  const std::string output = base_name(parameters.packet_data_agent.output_path);
  if (output.empty() || output == "." || output == "..") return "the parameter file names no output RTP stream";
  return "";
}

// The values of each factor, in the order of factor_names().
std::vector<std::vector<std::string>> factor_axes(const Experiment& e, const RunParameters& base) {
  // The order matters beyond the names: add_condition() takes factors[i] as the value of
  // settings[i], so the settings come first, and it reads the pattern from the last factor.
  std::vector<std::vector<std::string>> axes;
  for (const auto& factor : e.settings) axes.push_back(factor.values);
  // The channel is an axis with a single value, so it appears among the factors without
  // multiplying the conditions.
  axes.push_back({channel_name(e.channel)});
  if (e.channel == ChannelKind::kRecorded) {
    // With no pattern given, the parameter file's own becomes the only value; plan() has already
    // refused the case where that is empty too.
    axes.push_back(e.patterns.empty() ? std::vector<std::string>{base.loss_generator.pattern_path} : e.patterns);
  } else if (e.channel == ChannelKind::kWcdma) {
    for (const auto& factor : e.link) axes.push_back(factor.values);
  } else {
    axes.push_back(e.ber);
    if (e.channel == ChannelKind::kGilbertElliott) {
      axes.push_back(e.mean_burst_bits);
      axes.push_back(e.bad_ber.empty() ? std::vector<std::string>{"0.5"} : e.bad_ber);
    }
  }
  return axes;
}

// Builds one plan into *planned. It keeps a reference to the experiment and a pointer to the
// result, so both must outlive it.
class Planner {
 public:
  Planner(const Experiment& e, PlannedExperiment* planned) : e_(e), planned_(planned) {}

  bool plan(std::string* error);

 private:
  bool add_condition(const std::vector<std::string>& factors, int total, std::string* error);
  bool add_runs(const Condition& condition, const RunParameters& parameters, std::string* error);

  const Experiment& e_;
  PlannedExperiment* planned_;
  // The unedited parameter text; each condition starts from a copy, so settings do not leak from
  // one condition into the next.
  std::string base_text_;
  RunParameters base_;
  std::vector<std::int64_t> start_list_;
  // Keyed by the name as the experiment gives it, not by the resolved path.
  std::map<std::string, Pattern> patterns_;
  // Keyed by the resolved input path, so two names for one stream share a measurement.
  std::map<std::string, StreamExtent> extents_;
};

bool Planner::plan(std::string* error) {
  if (!read_parameter_text(e_.parameter_file, &base_text_, error)) return false;
  base_ = read_run_parameters(base_text_);
  if (e_.channel == ChannelKind::kRecorded && e_.patterns.empty() && base_.loss_generator.pattern_path.empty()) {
    *error = "the parameter file names no error pattern file; give --pattern";
    return false;
  }
  if (!e_.start_list.empty() && !read_start_list(e_.start_list, &start_list_, error)) return false;
  const auto axes = factor_axes(e_, base_);
  std::int64_t total = 1;
  for (const auto& axis : axes) {
    total *= static_cast<std::int64_t>(axis.size());
    // Checked after each axis rather than at the end, so the product stops growing once it passes
    // the limit. The limit on runs serves here for conditions as well.
    if (total > kMaxRuns) {
      *error = "the experiment would make more than " + std::to_string(kMaxRuns) + " conditions";
      return false;
    }
  }
  planned_->plan.factor_names = factor_names(e_);
  for (std::int64_t index = 0; index < total; ++index) {
    std::vector<std::string> factors(axes.size());
    std::int64_t rest = index;
    // Takes the index apart like a number with one digit per axis, the last axis changing fastest.
    // With axes of 2 and 3 values, index 4 gives 4 % 3 = 1 for the last and, from the remaining 4
    // / 3 = 1, 1 % 2 = 1 for the first: the second value of each.
    for (std::size_t a = axes.size(); a-- > 0;) {
      factors[a] = axes[a][static_cast<std::size_t>(rest % static_cast<std::int64_t>(axes[a].size()))];
      rest /= static_cast<std::int64_t>(axes[a].size());
    }
    if (!add_condition(factors, static_cast<int>(total), error)) return false;
  }
  return true;
}

bool Planner::add_condition(const std::vector<std::string>& factors, int total, std::string* error) {
  Condition condition;
  // Conditions count from 1, so condition n sits at index n - 1 of the plan.
  condition.number = static_cast<int>(planned_->plan.conditions.size()) + 1;
  condition.factors = factors;
  condition.parameter_file = condition_file_name(condition.number, total);
  std::string text = base_text_;
  std::string input;
  for (std::size_t i = 0; i < e_.settings.size(); ++i) {
    // The input stream is kept out of the parameter text and goes into condition.input instead.
    if (e_.settings[i].key == kInputKey) {
      input = factors[i];
    } else if (const std::string refused = set_parameter_in_text(&text, e_.settings[i].key, factors[i]);
               !refused.empty()) {
      *error = "--set " + e_.settings[i].key + "=" + factors[i] + ": " + refused;
      return false;
    }
  }
  // Parsed again after the edits, so the checks below and the bitrate in add_runs() see this
  // condition's settings.
  const RunParameters parameters = read_run_parameters(text);
  if (input.empty()) input = parameters.packet_data_agent.input_path;
  std::string problem = check_run_files(parameters);
  if (!problem.empty()) {
    *error = problem + " (" + e_.parameter_file + ")";
    return false;
  }
  if (!canonical_path(input, &condition.input, error)) {
    *error = "input RTP stream: " + *error;
    return false;
  }
  if (!e_.video.empty() && !canonical_path(e_.video, &condition.video, error)) {
    *error = "sent video stream: " + *error;
    return false;
  }
  if (e_.channel == ChannelKind::kRecorded) {
    const std::string& name = factors.back();
    if (patterns_.count(name) == 0 && !load_pattern(name, &patterns_[name], error)) return false;
    condition.pattern = patterns_[name].canonical;
  }
  // The condition and its text are appended together, which keeps both lists at the same index.
  planned_->plan.conditions.push_back(condition);
  planned_->parameter_texts.push_back(text);
  // The reference into the vector stays valid during the call because add_runs() appends to the
  // runs, not to the conditions.
  return add_runs(planned_->plan.conditions.back(), parameters, error);
}

// Gathers the condition's runs in a separate list first, so the plan gains none of them when a
// check fails. add_condition() must already have loaded the pattern and resolved the input.
bool Planner::add_runs(const Condition& condition, const RunParameters& parameters, std::string* error) {
  auto& runs = planned_->plan.runs;
  std::vector<PlannedRun> added;
  if (e_.channel == ChannelKind::kRecorded) {
    const std::string& name = condition.factors.back();
    const Pattern& pattern = patterns_[name];
    std::vector<std::int32_t> starts;
    if (!starts_for(e_, parameters.loss_generator.start_position_bytes, start_list_, name, pattern, &starts, error)) return false;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      // The run number and the directory are placeholders, filled in below and by
      // plan_experiment().
      added.push_back(PlannedRun{0, condition.number, static_cast<std::int64_t>(k), 0, starts[k],
                                 pattern.length_bytes, ""});
    }
  } else {
    const std::int32_t bitrate_kbps = parameters.radio_link_agent.bitrate_kbps;
    if (bitrate_kbps <= 0) {
      *error = "condition " + std::to_string(condition.number) +
               " has no positive bitrate, so the length of its patterns is unknown";
      return false;
    }
    if (extents_.count(condition.input) == 0 && !measure_stream(condition.input, &extents_[condition.input], error)) {
      return false;
    }
    // The link settings are worked out only to have bad values refused while planning; the result
    // is dropped.
    if (e_.channel == ChannelKind::kWcdma) {
      tools::channel::LinkSettings link;
      const auto value_of = [&](const std::string& key) { return planned_->plan.factor(condition, key); };
      if (!link_settings(value_of, &link, error)) {
        *error = "condition " + std::to_string(condition.number) + ": " + *error;
        return false;
      }
    }
    const std::int64_t bytes = generated_pattern_bytes(extents_[condition.input], bitrate_kbps);
    for (std::int64_t r = 0; r < e_.replications; ++r) {
      // Replication r has the same seed in every condition: seed 1 with 20 replications uses 1 to
      // 20 each time.
      added.push_back(PlannedRun{0, condition.number, r, e_.seed + static_cast<std::uint64_t>(r), 0, bytes, ""});
    }
  }
  // Counts the runs of all conditions so far, and before any of the new ones is added.
  if (static_cast<std::int64_t>(runs.size() + added.size()) > kMaxRuns) {
    *error = "the sweep would make more than " + std::to_string(kMaxRuns) + " runs";
    return false;
  }
  for (auto& run : added) {
    // Numbers continue across conditions: after a first condition with 3 runs, the second starts
    // at run 4.
    run.number = static_cast<int>(runs.size()) + 1;
    runs.push_back(run);
  }
  return true;
}

}  // namespace

// Clears *planned before it starts. After a failure it may hold the conditions and runs planned up
// to that point, with no directories named.
bool plan_experiment(const Experiment& experiment, PlannedExperiment* planned, std::string* error) {
  *planned = PlannedExperiment{};
  if (!Planner(experiment, planned).plan(error)) return false;
  // Run directories are named once the number of runs is known.
  const int total = static_cast<int>(planned->plan.runs.size());
  for (auto& run : planned->plan.runs) run.directory = run_directory_name(run.number, total);
  return true;
}

}  // namespace quillon::sweep
