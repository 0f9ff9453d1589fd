// SPDX-License-Identifier: GPL-3.0-or-later
// An experiment: what a sweep varies and how it reports, as the command line
// or an experiment file describes it (see experiment_file.h for the file).
//
// The factors of an experiment make a full grid of conditions: every value of
// every --set key, the input stream among them, and the channel's parameters.
// Each condition runs once per replication: with a generated channel,
// replication i uses the seed `seed + i`; with recorded patterns, each pattern
// is a condition and each start position a replication.
#ifndef QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_H_
#define QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sweep/results/interval_methods.h"

namespace quillon::sweep {

// The key of --set that varies the input stream, which every run takes with -i.
inline constexpr const char* kInputKey = "input";

struct SettingFactor {
  std::string key;
  std::vector<std::string> values;  // in the order given, each a single word
};

enum class ChannelKind { kRecorded, kUniform, kGilbertElliott, kWcdma };

// "recorded", "uniform", "gilbert-elliott", "wcdma".
const char* channel_name(ChannelKind kind);
// The kind of one of those names; nothing for any other text.
std::optional<ChannelKind> channel_named(std::string_view name);

struct PlotChoice {
  std::string x;  // empty: chosen from the factors that vary
  std::string by;
  std::string y = "packet_loss_rate";
  bool independent_y = false;  // each panel its own y range

  bool operator==(const PlotChoice&) const = default;
};

// What each run keeps: its result files (statistics, console report,
// data.txt values), everything, or nothing but its status file, which then
// holds the statistics figures.
enum class KeepMode { kResults, kAll, kNone };
const char* keep_name(KeepMode keep);
std::optional<KeepMode> keep_named(std::string_view name);

struct Experiment {
  // The absolute folder that the experiment's relative file names (and those
  // of its parameter file) are relative to: the working directory for the
  // command line, the experiment file's folder (or its `folder` key) for a
  // file. Names are kept as given, so that the tables show them so; empty
  // folder: the working directory.
  std::string folder;
  std::string parameter_file;
  std::vector<SettingFactor> settings;  // --set, in order

  ChannelKind channel = ChannelKind::kRecorded;
  // Recorded patterns; empty: the parameter file's pattern.
  std::vector<std::string> patterns;
  std::int64_t starts = 0;      // N start positions spread over each pattern
  std::int64_t start_step = 0;  // a start position every BYTES bytes
  std::string start_list;       // a file of start positions
  // Generated patterns: every value is kept in its shortest exact decimal form.
  std::vector<std::string> ber;
  std::vector<std::string> mean_burst_bits;  // gilbert-elliott only
  std::vector<std::string> bad_ber;          // gilbert-elliott only; empty: 0.5
  // The simulated link (wcdma only): each option of `quillon-pattern generate
  // --model wcdma` a factor, keyed by its name with '_' for '-' (speed_kmh);
  // flags take "on" and "off".
  std::vector<SettingFactor> link;
  std::int64_t replications = 1;
  // Replications per condition, in condition order, in place of `replications`
  // (--until-ci-width adds them where a condition needs more); empty: none.
  std::vector<std::int64_t> condition_replications;
  std::uint64_t seed = 1;

  std::string video;  // --video: the sent H.264 stream each run's output is evaluated against
  // --video INPUT=SENT: the sent stream of each input stream, in place of one for all.
  std::vector<std::pair<std::string, std::string>> video_pairs;
  std::vector<std::string> video_options;  // words given to every `quillon-video evaluate` as they are
  KeepMode keep = KeepMode::kResults;
  std::vector<PlotChoice> plots;  // --plot, [plot] or [[plot]]; empty: one plot of the packet loss rate
  IntervalChoice intervals;  // how the summaries state their intervals
};

// The name as the sweep opens it: an absolute name as it is, a relative one in the experiment's folder.
std::string resolve_name(const Experiment& experiment, const std::string& name);

// The factor key of a link option ("speed-kmh" -> "speed_kmh"), and back.
std::string link_factor_key(std::string option_name);
std::string link_option_name(std::string factor_key);

// Splits "a,b,c" into its values; false with *error on an empty value.
bool split_values(const std::string& what, const std::string& text, std::vector<std::string>* values,
                  std::string* error);

// "key=v1,v2" into a factor; false with *error when it does not have that form.
bool parse_setting_factor(const std::string& text, SettingFactor* factor, std::string* error);

// A probability or a length as the experiment keeps it: the shortest decimal
// text that reads back as the same double. False with *error when `text` is
// not a finite number.
bool canonical_number(const std::string& what, const std::string& text, std::string* canonical,
                      std::string* error);
// The value of a number in the form canonical_number gives it (0 for any other text).
double canonical_value(const std::string& canonical);

// Checks that the description holds together: channel options that fit the
// channel, values in range, no key given twice, no setting that the sweep
// itself owns. Returns an error message, empty when it is sound.
std::string check_experiment(const Experiment& experiment);

// The names of the columns that a condition's factors fill, in the order of
// the conditions' grid: the --set keys, "channel", then "pattern" or the
// channel's parameters ("ber", "mean_burst_bits", "bad_ber").
std::vector<std::string> factor_names(const Experiment& experiment);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_H_
