// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/experiment_plan.h"

#include <sys/stat.h>

#include <climits>
#include <map>

#include "tools/sweep/execute/generated_channel.h"
#include "tools/sweep/files/content_digest.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/sweep_settings.h"

namespace quillon::sweep {

namespace {

// An error pattern file as the planner remembers it, checked and measured once for all conditions
// that use it.
struct Pattern {
  std::string canonical;
  std::int64_t length_bytes = 0;
};

// Accepts a regular file of 1 to kLongestPatternBytes bytes. The messages use the name passed in,
// not the canonical one.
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
  if (pattern->length_bytes == 0) {
    *error = "pattern file " + name + " is empty";
    return false;
  }
  // This limit is also what lets starts_for narrow a position inside the pattern to 32 bits.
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
  // The first choice that is set wins: a number of starts, then a step, then the start list, and
  // last the parameter file's own position.
  if (e.starts > 0) {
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
  // Whether a list was given is told by its name, not by its contents. Without one the pattern
  // gets a single start.
  if (e.start_list.empty()) wanted = {parameter_start};
  for (std::int64_t start : wanted) {
    // Positions count from 0, so a pattern of 100 bytes takes 0 to 99.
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

// The values of each factor, in the order of factor_names().
std::vector<std::vector<std::string>> factor_axes(const Experiment& e, const RunParameters& base) {
  // Settings come first, then the channel, then what belongs to that channel. define_condition
  // counts on this order, and the recorded channel's pattern must be last because it is fetched
  // with factors.back().
  std::vector<std::vector<std::string>> axes;
  for (const auto& factor : e.settings) axes.push_back(factor.values);
  // An axis of one value names the channel in each condition without enlarging the grid.
  axes.push_back({channel_name(e.channel)});
  if (e.channel == ChannelKind::kRecorded) {
    axes.push_back(e.patterns.empty() ? std::vector<std::string>{base.loss_generator.pattern_path} : e.patterns);
  } else if (e.channel == ChannelKind::kWcdma) {
    for (const auto& factor : e.link) axes.push_back(factor.values);
  } else {
    axes.push_back(e.ber);
    if (e.channel == ChannelKind::kGilbertElliott) {
      axes.push_back(e.mean_burst_bits);
      // The default is put in as a value, since an axis without values would make the whole grid
      // empty.
      axes.push_back(e.bad_ber.empty() ? std::vector<std::string>{"0.5"} : e.bad_ber);
    }
  }
  return axes;
}

// Builds one plan: plan() reads the shared files and walks the grid, add_condition settles the
// text and files of one grid point, and add_runs appends its runs. Results are appended to
// *planned, so it must start empty and plan() is called once. After a failure *planned may hold
// part of a plan.
class Planner {
 public:
  Planner(const Experiment& e, PlannedExperiment* planned) : e_(e), planned_(planned) {}

  bool plan(std::string* error);

 private:
  bool add_condition(const std::vector<std::string>& factors, int total, std::string* error);
  bool add_runs(const Condition& condition, const RunParameters& parameters, std::string* error);
  bool sent_stream_of(const std::string& input, std::string* sent, std::string* error);
  bool digest_of(const std::string& what, const std::string& canonical, const std::string& given, std::string* digest,
                 std::string* error);
  bool define_condition(const std::string& text, const std::string& input_given, Condition* condition,
                        std::string* error);

  // Neither the experiment nor the plan is owned; both must outlive the planner.
  const Experiment& e_;
  PlannedExperiment* planned_;
  // The parameter file as read. Each condition changes a copy, so settings do not leak from one
  // condition to the next.
  std::string base_text_;
  RunParameters base_;
  std::vector<std::int64_t> start_list_;
  // Keyed by the name as given, while extents_ is keyed by the canonical input name.
  std::map<std::string, Pattern> patterns_;
  std::map<std::string, StreamExtent> extents_;
  std::map<std::string, std::string> digests_;  // by canonical name
};

// The sent stream that --video INPUT=SENT gives the (canonical) input stream.
bool Planner::sent_stream_of(const std::string& input, std::string* sent, std::string* error) {
  // Both sides are compared in canonical form, so different spellings of one file match. The first
  // matching pair wins, and a pair before it whose input cannot be resolved is an error.
  for (const auto& [given_input, given_sent] : e_.video_pairs) {
    std::string canonical;
    if (!canonical_path(resolve_name(e_, given_input), &canonical, error)) {
      *error = "--video " + given_input + "=" + given_sent + ": " + *error;
      return false;
    }
    if (canonical != input) continue;
    if (canonical_path(resolve_name(e_, given_sent), sent, error)) return true;
    *error = "sent video stream: " + *error;
    return false;
  }
  *error = "--video names no sent stream for the input stream " + input + " (give INPUT=SENT for each input)";
  return false;
}

// Reads each file once: its digest stands for it in the definitions.
bool Planner::digest_of(const std::string& what, const std::string& canonical, const std::string& given,
                        std::string* digest, std::string* error) {
  // A file that the condition does not use has an empty digest, which keeps its place in the
  // definition.
  if (canonical.empty()) {
    digest->clear();
    return true;
  }
  // Returning here also keeps the file from being listed again in planned_->inputs; it stays under
  // the role and name of its first use.
  const auto found = digests_.find(canonical);
  if (found != digests_.end()) {
    *digest = found->second;
    return true;
  }
  // Zeroed because the error message looks at st_mode even when stat fails.
  struct stat info {};
  if (::stat(canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = what + " " + canonical + (S_ISDIR(info.st_mode) ? ": it is a directory" : " is not a regular file");
    return false;
  }
  // The simulator refuses an empty input stream: every run would fail.
  if (info.st_size == 0 && what == "input RTP stream") {
    *error = what + " " + canonical + " is empty";
    return false;
  }
  if (!file_sha256_hex(canonical, digest, error)) {
    *error = what + ": " + *error;
    return false;
  }
  digests_[canonical] = *digest;
  const std::string role = what == "input RTP stream" ? "input" : what == "pattern file" ? "pattern" : "video";
  planned_->inputs.push_back({role, given, *digest});
  return true;
}

// What makes the condition's runs, by content: names as they were spelled play no part.
bool Planner::define_condition(const std::string& text, const std::string& input_given, Condition* condition,
                               std::string* error) {
  std::string input;
  std::string pattern;
  std::string video;
  // Taken from the factors, since condition->pattern holds the canonical name and the input record
  // wants the given one.
  const std::string pattern_given = e_.channel == ChannelKind::kRecorded ? condition->factors.back() : "";
  if (!digest_of("input RTP stream", condition->input, input_given, &input, error) ||
      !digest_of("pattern file", condition->pattern, pattern_given, &pattern, error) ||
      !digest_of("sent video stream", condition->video, e_.video.empty() ? condition->video : e_.video, &video, error)) {
    return false;
  }
  // Run definitions are built on this text, and assign_directories finds finished runs by them.
  // Moving or renaming a file changes nothing, but any change to the wording or order here would
  // make finished runs unrecognizable on a resume.
  std::string definition = "quillon-sweep run 1\nparameters " + sha256_hex(text) + "\ninput " + input +
                           "\npattern " + pattern + "\nvideo " + video + "\nchannel " + channel_name(e_.channel);
  for (const auto& word : e_.video_options) definition += "\nvideo option " + word;
  const auto& names = planned_->plan.factor_names;
  // Settings are skipped because their effect is already in the digests of the parameter text and
  // the input, and the channel is named above. With two settings the channel is factor 2 and the
  // loop starts at 3.
  for (std::size_t i = e_.settings.size() + 1; i < names.size(); ++i) {
    // The pattern counts by its digest, not by its name.
    if (names[i] != "pattern") definition += " " + names[i] + "=" + condition->factors[i];
  }
  condition->definition = sha256_hex(definition + "\n");
  return true;
}

bool Planner::plan(std::string* error) {
  if (!read_parameter_text(resolve_name(e_, e_.parameter_file), &base_text_, error)) return false;
  base_ = read_run_parameters(base_text_);
  planned_->inputs.push_back({"parameters", e_.parameter_file, sha256_hex(base_text_)});
  // Checked once here, before the empty path could become a value of the pattern axis.
  if (e_.channel == ChannelKind::kRecorded && e_.patterns.empty() && base_.loss_generator.pattern_path.empty()) {
    *error = "the parameter file names no error pattern file; give --pattern";
    return false;
  }
  if (!e_.start_list.empty()) {
    std::string text;
    if (!read_start_list(resolve_name(e_, e_.start_list), &start_list_, error, &text)) return false;
    planned_->inputs.push_back({"start_list", e_.start_list, sha256_hex(text)});
  }
  const auto axes = factor_axes(e_, base_);
  // The number of conditions is the product of the axis sizes: 3, 1 and 4 values make 12.
  std::int64_t total = 1;
  for (const auto& axis : axes) {
    total *= static_cast<std::int64_t>(axis.size());
    // Tested after each factor, so the product stays far from overflow and the final total fits an
    // int.
    if (total > kMaxRuns) {
      *error = "the experiment would make more than " + std::to_string(kMaxRuns) + " conditions";
      return false;
    }
  }
  planned_->plan.factor_names = factor_names(e_);
  for (std::int64_t index = 0; index < total; ++index) {
    std::vector<std::string> factors(axes.size());
    std::int64_t rest = index;
    // Reads the index as a number whose digits pick the values, last axis first. With axes of 2
    // and 3 values, index 4 gives 4 % 3 = 1 and then 4 / 3 = 1, so the second value of both; index
    // 5 moves just the last axis.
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
  // Numbers start at 1, so condition n lies at index n - 1; add_runs relies on that.
  condition.number = static_cast<int>(planned_->plan.conditions.size()) + 1;
  condition.factors = factors;
  condition.parameter_file = condition_file_name(condition.number, total);
  std::string text = base_text_;
  std::string input;
  for (std::size_t i = 0; i < e_.settings.size(); ++i) {
    // The input stream is a factor but is not written into the parameter text, so it is set aside
    // here.
    if (e_.settings[i].key == kInputKey) {
      input = factors[i];
    } else if (const std::string refused = set_parameter_in_text(&text, e_.settings[i].key, factors[i]);
               !refused.empty()) {
      *error = "--set " + e_.settings[i].key + "=" + factors[i] + ": " + refused;
      return false;
    }
  }
  // Parsed after all settings are in, so that the checks below see the values together and not a
  // half-changed text.
  const RunParameters parameters = read_run_parameters(text);
  // A value that every run of the condition would refuse is found here, before any run.
  for (std::size_t i = 0; i < e_.settings.size(); ++i) {
    const std::string refused = check_legal_value(parameters, e_.settings[i].key);
    if (!refused.empty()) {
      *error = "--set " + e_.settings[i].key + "=" + factors[i] + ": every run would refuse it: " + refused;
      return false;
    }
  }
  // Without an input setting the stream named in the parameter text is used.
  if (input.empty()) input = parameters.packet_data_agent.input_path;
  std::string problem = check_run_files(parameters);
  if (!problem.empty()) {
    *error = problem + " (" + e_.parameter_file + ")";
    return false;
  }
  if (!canonical_path(resolve_name(e_, input), &condition.input, error)) {
    *error = "input RTP stream: " + *error;
    return false;
  }
  if (!e_.video.empty() && !canonical_path(resolve_name(e_, e_.video), &condition.video, error)) {
    *error = "sent video stream: " + *error;
    return false;
  }
  // Needs the canonical input found above, as the pairs are matched by it.
  if (!e_.video_pairs.empty() && !sent_stream_of(condition.input, &condition.video, error)) return false;
  if (e_.channel == ChannelKind::kRecorded) {
    const std::string& name = factors.back();
    // The lookup creates the entry before the file is loaded. A failure ends the planning, so no
    // later condition meets an unfilled entry.
    if (patterns_.count(name) == 0 && !load_pattern(resolve_name(e_, name), &patterns_[name], error)) return false;
    condition.pattern = patterns_[name].canonical;
  }
  // Comes after the input, video and pattern names are settled, because their digests go into the
  // definition.
  if (!define_condition(text, input, &condition, error)) return false;
  // The condition and its text are appended together: write_plan_files pairs them by index.
  planned_->plan.conditions.push_back(condition);
  planned_->parameter_texts.push_back(text);
  return add_runs(planned_->plan.conditions.back(), parameters, error);
}

bool Planner::add_runs(const Condition& condition, const RunParameters& parameters, std::string* error) {
  auto& runs = planned_->plan.runs;
  // Collected apart first, so that the limit on runs is checked before the plan takes any of them.
  std::vector<PlannedRun> added;
  // A recorded channel makes one run for each start position; the experiment's replications and
  // seed play no part.
  if (e_.channel == ChannelKind::kRecorded) {
    const std::string& name = condition.factors.back();
    const Pattern& pattern = patterns_[name];
    std::vector<std::int32_t> starts;
    // The fallback start comes from this condition's parameters, after its settings were applied.
    if (!starts_for(e_, parameters.loss_generator.start_position_bytes, start_list_, name, pattern, &starts, error)) return false;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      // Number 0 and the empty directory are filled in later, by the loop at the end and by
      // plan_experiment. A position listed twice makes two runs of equal definition, which
      // assign_directories keeps in separate directories.
      added.push_back(PlannedRun{0, condition.number, static_cast<std::int64_t>(k), 0, starts[k],
                                 pattern.length_bytes, "",
                                 sha256_hex(condition.definition + " start " + std::to_string(starts[k]))});
    }
  } else {
    // Generated patterns have no file to measure: their length follows from the input stream's
    // extent and the bitrate.
    const std::int32_t bitrate_kbps = parameters.radio_link_agent.bitrate_kbps;
    if (bitrate_kbps <= 0) {
      *error = "condition " + std::to_string(condition.number) +
               " has no positive bitrate, so the length of its patterns is unknown";
      return false;
    }
    // Each input is measured once, however many conditions share it.
    if (extents_.count(condition.input) == 0 && !measure_stream(condition.input, &extents_[condition.input], error)) {
      return false;
    }
    if (e_.channel == ChannelKind::kWcdma) {
      // The settings are built just to have bad values refused during planning; the result is not
      // kept.
      channel::LinkSettings link;
      const auto value_of = [&](const std::string& key) { return planned_->plan.factor(condition, key); };
      if (!link_settings(value_of, &link, error)) {
        *error = "condition " + std::to_string(condition.number) + ": " + *error;
        return false;
      }
    }
    const std::int64_t bytes = generated_pattern_bytes(extents_[condition.input], bitrate_kbps);
    // Conditions past the end of condition_replications get the common number: with {5, 8} and
    // replications = 10, conditions 1 and 2 make 5 and 8 runs and condition 3 makes 10.
    const std::size_t c = static_cast<std::size_t>(condition.number - 1);
    const std::int64_t replications =
        c < e_.condition_replications.size() ? e_.condition_replications[c] : e_.replications;
    for (std::int64_t r = 0; r < replications; ++r) {
      // With seed 100, replication 3 runs with 103, in every condition alike. Raising the number
      // of replications adds runs and leaves the definitions of the earlier ones unchanged, so
      // these can be reused.
      const std::uint64_t seed = e_.seed + static_cast<std::uint64_t>(r);
      added.push_back(PlannedRun{0, condition.number, r, seed, 0, bytes, "",
                                 sha256_hex(condition.definition + " seed " + std::to_string(seed))});
    }
  }
  // The grid was held to the same limit, but each condition may add many runs, so their sum is
  // checked again here. It also keeps run numbers within an int.
  if (static_cast<std::int64_t>(runs.size() + added.size()) > kMaxRuns) {
    *error = "the sweep would make more than " + std::to_string(kMaxRuns) + " runs";
    return false;
  }
  for (auto& run : added) {
    // Runs are numbered from 1 through the whole sweep, and make_run_directories finds a run at
    // its number minus 1.
    run.number = static_cast<int>(runs.size()) + 1;
    runs.push_back(run);
  }
  return true;
}

}  // namespace

bool plan_experiment(const Experiment& experiment, PlannedExperiment* planned, std::string* error) {
  *planned = PlannedExperiment{};
  if (!Planner(experiment, planned).plan(error)) return false;
  // Run directories are named once the number of runs is known.
  const int total = static_cast<int>(planned->plan.runs.size());
  // These are first names: on a resume, assign_directories may replace them with directories
  // already in use.
  for (auto& run : planned->plan.runs) run.directory = run_directory_name(run.number, total);
  return true;
}

}  // namespace quillon::sweep
