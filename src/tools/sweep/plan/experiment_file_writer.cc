// SPDX-License-Identifier: GPL-3.0-or-later
// Writing experiment files: the text of an experiment, and the experiment
// with its file names as a file in a given folder records them.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/experiment_file.h"
#include "tools/sweep/plan/sweep_settings.h"

namespace quillon::sweep {

namespace {

// A TOML basic string.
std::string toml_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      // An escape takes six characters and the terminating null, so seven of the eight bytes are
      // used.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Joins the values into a TOML array. With as_strings false they go in bare, so that {"1e-4",
// "1e-3"} gives [1e-4, 1e-3] and reads back as numbers; such values must already be valid TOML,
// since nothing is checked here.
std::string list(const std::vector<std::string>& values, bool as_strings) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i)
    out += (i ? ", " : "") + (as_strings ? toml_string(values[i]) : values[i]);
  return out + "]";
}

}  // namespace

// The order of the sections matters: in TOML a key belongs to the table header above it, so the
// keys without a table must all come before [set]. Most optional values are left out when empty or
// zero.
std::string experiment_file_text(const Experiment& e) {
  std::string text = "# quillon-sweep experiment: quillon-sweep run FILE --out DIR\n";
  if (!e.folder.empty())
    text += "folder = " + toml_string(e.folder) + "   # the file names below are relative to it\n";
  text += "parameters = " + toml_string(e.parameter_file) + "\n";
  text += "replications = " + std::to_string(e.replications) + "\n";
  text += "seed = " + std::to_string(e.seed) + "\n";
  text += std::string("keep = ") + toml_string(keep_name(e.keep)) + "\n";
  if (!e.video.empty()) text += "video = " + toml_string(e.video) + "\n";
  if (!e.video_options.empty()) text += "video_options = " + list(e.video_options, true) + "\n";
  if (!e.settings.empty()) {
    text += "\n[set]\n";
    for (const auto& factor : e.settings)
      text += factor.key + " = " + list(factor.values, true) + "\n";
  }
  text += "\n[channel]\nmodel = " + toml_string(channel_name(e.channel)) + "\n";
  if (!e.patterns.empty()) text += "patterns = " + list(e.patterns, true) + "\n";
  if (e.starts > 0) text += "starts = " + std::to_string(e.starts) + "\n";
  if (e.start_step > 0) text += "start_step = " + std::to_string(e.start_step) + "\n";
  if (!e.start_list.empty()) text += "start_list = " + toml_string(e.start_list) + "\n";
  if (!e.ber.empty()) text += "ber = " + list(e.ber, false) + "\n";
  if (!e.mean_burst_bits.empty())
    text += "mean_burst_bits = " + list(e.mean_burst_bits, false) + "\n";
  if (!e.bad_ber.empty()) text += "bad_ber = " + list(e.bad_ber, false) + "\n";
  // The link factors are keys of [channel], so they must be written before the next table header.
  for (const auto& factor : e.link) text += factor.key + " = " + list(factor.values, true) + "\n";
  const IntervalChoice& choice = e.intervals;
  // Left out while every choice equals its default. If one differs, all four are written.
  if (choice != IntervalChoice{}) {
    char confidence[32];
    // %g drops trailing zeros: 0.95 is written as 0.95, where std::to_string would give 0.950000.
    std::snprintf(confidence, sizeof confidence, "%g", choice.confidence);
    text += std::string("\n[statistics]\nconfidence = ") + confidence +
            "\ninterval = " + toml_string(interval_method_name(choice.method)) +
            "\nresamples = " + std::to_string(choice.resamples) +
            "\nseed = " + std::to_string(choice.seed) + "\n";
  }
  // TOML lets a name be defined once, so an experiment to be written has either the single video
  // name above or these pairs.
  if (!e.video_pairs.empty()) {
    text += "\n[video]                                # each input stream's sent stream\n";
    for (const auto& [input, sent] : e.video_pairs)
      text += toml_string(input) + " = " + toml_string(sent) + "\n";
  }
  // Without a plot of its own the experiment gets one default plot, so the file shows the values
  // that can be edited.
  const std::vector<PlotChoice> plots =
      e.plots.empty() ? std::vector<PlotChoice>{PlotChoice{}} : e.plots;
  for (const PlotChoice& plot : plots) {
    // Repeating [plot] would be a TOML error, so two or more plots become an array of tables.
    text += plots.size() == 1 ? "\n[plot]\n" : "\n[[plot]]\n";
    if (!plot.x.empty()) text += "x = " + toml_string(plot.x) + "\n";
    if (!plot.by.empty()) text += "by = " + toml_string(plot.by) + "\n";
    text += "y = " + toml_string(plot.y) + "\n";
    if (plot.independent_y) text += "independent_y = true\n";
  }
  return text;
}

namespace {

// Every file name of the experiment through `map`. False with *error from map.
bool map_names(Experiment* e, const std::function<bool(std::string*, const char*)>& map) {
  // Stops at the first name that `map` refuses; names mapped before it stay changed in *e.
  if (!map(&e->parameter_file, "parameter file") || !map(&e->start_list, "start list") ||
      !map(&e->video, "sent video stream")) {
    return false;
  }
  for (auto& name : e->patterns) {
    if (!map(&name, "pattern file")) return false;
  }
  for (auto& [input, sent] : e->video_pairs) {
    if (!map(&input, "input RTP stream") || !map(&sent, "sent video stream")) return false;
  }
  // Among the settings, the values of the input key alone are file names; the others must not be
  // touched.
  for (auto& factor : e->settings) {
    if (factor.key != kInputKey) continue;
    for (auto& name : factor.values) {
      if (!map(&name, "input RTP stream")) return false;
    }
  }
  return true;
}

}  // namespace

bool recorded_experiment(const Experiment& experiment, Experiment* recorded, std::string* error) {
  *recorded = experiment;
  // The names stay as given. Making the folder canonical is enough for them to resolve later from
  // another working directory, and an empty folder stands for the current one.
  return canonical_path(experiment.folder.empty() ? "." : experiment.folder, &recorded->folder,
                        error);
}

bool experiment_for_file(const Experiment& experiment, const std::string& file, Experiment* written,
                         std::string* error) {
  *written = experiment;
  // The written names no longer depend on the experiment's folder, so it is dropped. They are
  // still resolved through `experiment`, which keeps it.
  written->folder.clear();
  std::string base;
  // For "-" there is no folder to be relative to: base stays empty and the names are written in
  // canonical form.
  if (file != "-") {
    const std::size_t slash = file.rfind('/');
    // "plans/a.toml" gives "plans", "a.toml" gives "." and "/a.toml" gives "/", where cutting at
    // the slash would leave nothing.
    const std::string folder =
        slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    if (!canonical_path(folder, &base, error)) return false;
  }
  // Both paths are canonical, so comparing them as text is enough: with base /data/plans,
  // /data/in/a.rtp becomes ../in/a.rtp.
  return map_names(written, [&](std::string* name, const char* what) {
    // An empty name means that no such file was given, and it must stay empty.
    if (name->empty()) return true;
    std::string canonical;
    if (!canonical_path(resolve_name(experiment, *name), &canonical, error)) {
      *error = std::string(what) + ": " + *error;
      return false;
    }
    *name = base.empty() ? canonical
                         : std::filesystem::path(canonical).lexically_relative(base).string();
    return true;
  });
}

}  // namespace quillon::sweep
