// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/experiment_override.h"

#include <algorithm>
#include <filesystem>

#include "tools/sweep/plan/sweep_settings.h"

namespace quillon::sweep {

namespace {

// A name given on the command line, where the file's names are relative to the file's folder.
std::string absolute_name(const std::string& name) {
  // Taken from the current directory: in /work/run, "../in/./a.rtp" becomes /work/in/a.rtp. An
  // empty name stays empty, as it stands for a file not given.
  return name.empty() ? name : std::filesystem::absolute(name).lexically_normal().string();
}

// The factor in place of the one of its key, or after the others.
void put_factor(const SettingFactor& factor, std::vector<SettingFactor>* factors) {
  auto same = std::find_if(factors->begin(), factors->end(),
                           [&](const SettingFactor& f) { return f.key == factor.key; });
  // Replacing in place keeps the factor's position, and with it the order of the grid; a new key
  // goes last and so varies faster than the settings before it.
  if (same != factors->end()) {
    same->values = factor.values;
  } else {
    factors->push_back(factor);
  }
}

}  // namespace

// cli.link is merged without asking `given`, so it must hold just the link options that were
// really given.
void override_experiment(const std::function<bool(const std::string&)>& given,
                         const Experiment& cli, Experiment* e) {
  // A link option given replaces the file's values of that option alone.
  for (const SettingFactor& factor : cli.link) put_factor(factor, &e->link);
  if (given("--set")) {
    // A copy, since the names are changed and `cli` must stay as it is.
    for (SettingFactor factor : cli.settings) {
      if (factor.key == kInputKey) {
        for (auto& name : factor.values) name = absolute_name(name);
      }
      put_factor(factor, &e->settings);
    }
  }
  if (given("--channel")) e->channel = cli.channel;
  if (given("--ber")) e->ber = cli.ber;
  if (given("--mean-burst")) e->mean_burst_bits = cli.mean_burst_bits;
  if (given("--bad-ber")) e->bad_ber = cli.bad_ber;
  if (given("--replications")) e->replications = cli.replications;
  if (given("--seed")) e->seed = cli.seed;
  if (given("--pattern")) {
    e->patterns.clear();
    for (const auto& name : cli.patterns) e->patterns.push_back(absolute_name(name));
  }
  // The three options are one choice, so all are replaced together. Planning looks at starts
  // first: a file's starts = 4 left in place would win over a --start-step given here.
  if (given("--starts") || given("--start-step") || given("--start-list")) {
    e->starts = cli.starts;
    e->start_step = cli.start_step;
    e->start_list = absolute_name(cli.start_list);
  }
  // The single sent stream and the pairs also replace each other, so that no pair from the file
  // outlives a new --video.
  if (given("--video")) {
    e->video = absolute_name(cli.video);
    e->video_pairs.clear();
    for (const auto& [input, sent] : cli.video_pairs)
      e->video_pairs.emplace_back(absolute_name(input), absolute_name(sent));
  }
  if (given("--video-option")) e->video_options = cli.video_options;
  if (given("--keep")) e->keep = cli.keep;
  // These four are independent: giving one keeps the file's values of the others.
  if (given("--confidence")) e->intervals.confidence = cli.intervals.confidence;
  if (given("--interval")) e->intervals.method = cli.intervals.method;
  if (given("--bootstrap-resamples")) e->intervals.resamples = cli.intervals.resamples;
  if (given("--bootstrap-seed")) e->intervals.seed = cli.intervals.seed;
  if (given("--plot")) e->plots = cli.plots;
}

}  // namespace quillon::sweep
