// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/experiment_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

#include "tools/pattern_models/wcdma_options.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/sweep_settings.h"

namespace quillon::sweep {

namespace {

// A value of the file as the experiment keeps it: strings as they are,
// numbers in their shortest exact form.
bool value_text(const toml::node& node, const std::string& where, bool numbers_only, std::string* text,
                std::string* error) {
  // With numbers_only a string is not taken, even one like "0.5"; it matches no later case and
  // ends in the error at the bottom, as do booleans, dates, tables and nested arrays.
  if (const auto* s = node.as_string(); s != nullptr && !numbers_only) {
    *text = s->get();
    return true;
  }
  // toml++ keeps integers and floats as separate types, so a whole number is written digit for
  // digit and never passes through a double.
  if (const auto* i = node.as_integer()) {
    *text = std::to_string(i->get());
    return true;
  }
  if (const auto* f = node.as_floating_point()) {
    // TOML allows inf and nan as floats. Passing the digits through canonical_number refuses them,
    // with the key named in the message.
    char digits[64];
    const auto written = std::to_chars(digits, digits + sizeof digits, f->get());
    return canonical_number(where, std::string(digits, written.ptr), text, error);
  }
  *error = where + " must be " + (numbers_only ? "a number" : "a string or a number");
  return false;
}

// Accepts one value or an array of them, so ber = 0.5 and ber = [0.5] give the same list. Earlier
// contents of *values are dropped, and an array may mix strings and numbers unless numbers_only is
// set.
bool values_of(const toml::node& node, const std::string& where, bool numbers_only, std::vector<std::string>* values,
               std::string* error) {
  values->clear();
  if (const auto* array = node.as_array()) {
    for (const auto& element : *array) {
      std::string text;
      if (!value_text(element, where, numbers_only, &text, error)) return false;
      values->push_back(text);
    }
    // An empty array is an error rather than the same as a missing key, because an empty list in
    // Experiment can stand for a default.
    if (values->empty()) {
      *error = where + " lists no value";
      return false;
    }
    return true;
  }
  std::string text;
  if (!value_text(node, where, numbers_only, &text, error)) return false;
  values->push_back(text);
  return true;
}

// Copies a parsed file into an Experiment, section by section, and stops at the first error,
// leaving what was read so far in place. Several sections append to lists, so read() expects a
// fresh Experiment and is meant to run once. It checks types, names and some ranges; whether the
// options fit the channel is left to check_experiment.
class Reader {
 public:
  Reader(const std::string& path, Experiment* e, std::string* error) : path_(path), e_(e), error_(error) {
    const std::size_t slash = path.rfind('/');
    // "exp/a.toml" gives "exp", and "/a.toml" gives "/", since cutting at position 0 would leave
    // nothing. A name without a slash gives an empty folder, which stands for the working
    // directory.
    directory_ = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  }
  bool read(const toml::table& root);

 private:
  // Returns false so that a caller can report and leave in one statement.
  bool fail(const std::string& message) {
    *error_ = path_ + ": " + message;
    return false;
  }
  bool check_keys(const toml::table& table, const std::set<std::string>& known, const std::string& where);
  bool read_channel(const toml::table& channel);
  bool read_plot(const toml::table& plot, const std::string& where);
  bool read_statistics(const toml::table& table);
  bool read_video(const toml::table& root);
  bool read_set(const toml::table& table);
  bool read_link(const toml::table& channel);
  bool read_integer(const toml::node& node, const std::string& where, std::int64_t* value);
  bool read_string(const toml::node& node, const std::string& where, std::string* value);
  // Reads the table under `key` with `read` when the key is there; `refusal`
  // is the error of any other value.
  bool read_table(const toml::table& root, const char* key, const char* refusal,
                  bool (Reader::*read)(const toml::table&));

  std::string path_;
  std::string directory_;
  // Both pointers are borrowed from the caller and must outlive the reader.
  Experiment* e_;
  std::string* error_;
};

// Refuses a misspelt key instead of silently running with a default. `where` is a prefix with its
// dot, such as "channel.", and is empty at the top level.
bool Reader::check_keys(const toml::table& table, const std::set<std::string>& known, const std::string& where) {
  for (const auto& [key, node] : table) {
    if (known.count(std::string(key.str())) == 0) {
      return fail("unknown key " + where + std::string(key.str()) + " (line " +
                  std::to_string(node.source().begin.line) + ")");
    }
  }
  return true;
}

// Only a TOML integer will do: 20 is accepted, 20.0 is not. *value keeps its default on failure.
bool Reader::read_integer(const toml::node& node, const std::string& where, std::int64_t* value) {
  const auto* integer = node.as_integer();
  if (integer == nullptr) return fail(where + " must be a whole number");
  *value = integer->get();
  return true;
}

bool Reader::read_string(const toml::node& node, const std::string& where, std::string* value) {
  const auto* text = node.as_string();
  if (text == nullptr) return fail(where + " must be a string");
  *value = text->get();
  return true;
}

// Keys that are absent keep the defaults of PlotChoice. The plot joins the list only once all its
// keys have been read.
bool Reader::read_plot(const toml::table& table, const std::string& where) {
  if (!check_keys(table, {"x", "by", "y", "independent_y"}, where)) return false;
  PlotChoice plot;
  for (const auto& [key, target] : {std::pair<const char*, std::string*>{"x", &plot.x}, {"by", &plot.by},
                                    {"y", &plot.y}}) {
    if (const auto* value = table.get(key); value && !read_string(*value, where + key, target)) return false;
  }
  if (const auto* value = table.get("independent_y")) {
    const auto* flag = value->as_boolean();
    if (flag == nullptr) return fail(where + "independent_y must be true or false");
    plot.independent_y = flag->get();
  }
  e_->plots.push_back(plot);
  return true;
}

bool Reader::read_statistics(const toml::table& table) {
  if (!check_keys(table, {"confidence", "interval", "resamples", "seed"}, "statistics.")) return false;
  // A reference into the experiment, so each key found overwrites its default directly and the
  // others stay.
  IntervalChoice& choice = e_->intervals;
  if (const auto* node = table.get("confidence")) {
    const auto* value = node->as_floating_point();
    if (value == nullptr || !is_offered_confidence(value->get())) {
      return fail("statistics.confidence must be 0.9, 0.95 or 0.99");
    }
    choice.confidence = value->get();
  }
  if (const auto* node = table.get("interval")) {
    std::string name;
    if (!read_string(*node, "statistics.interval", &name)) return false;
    const std::optional<IntervalMethod> method = interval_method_named(name);
    if (!method) return fail("statistics.interval must be \"t\", \"wilson\" or \"bootstrap\", not \"" + name + "\"");
    choice.method = *method;
  }
  std::int64_t number = 0;
  if (const auto* node = table.get("resamples")) {
    if (!read_integer(*node, "statistics.resamples", &number)) return false;
    // The range is checked before the cast, as a large 64-bit number would otherwise wrap:
    // 4294967297 would become 1 in a 32-bit int. The message spells the limit out, so it must
    // change together with kMostResamples.
    if (number < 1 || number > kMostResamples) return fail("statistics.resamples must be 1 to 10000000");
    choice.resamples = static_cast<int>(number);
  }
  if (const auto* node = table.get("seed")) {
    if (!read_integer(*node, "statistics.seed", &number)) return false;
    if (number < 0) return fail("statistics.seed must not be negative");
    choice.seed = static_cast<std::uint64_t>(number);
  }
  return true;
}

// The link key a [channel] key names (speed_kmh), with whether it is a flag; nothing for other keys.
std::optional<bool> link_key_is_flag(const std::string& key) {
  for (const pattern_models::WcdmaOptionName& option : pattern_models::wcdma_option_names()) {
    // The result has three states: no value for a key that is not a link option, false for an
    // option that takes values, true for a flag.
    if (link_factor_key(option.name) == key) return option.flag;
  }
  return std::nullopt;
}

// Walks the table of options rather than the file, so the link's factors, and with them the grid,
// follow the table's order however the file arranges its keys.
bool Reader::read_link(const toml::table& channel) {
  std::string message;
  for (const pattern_models::WcdmaOptionName& option : pattern_models::wcdma_option_names()) {
    SettingFactor factor;
    factor.key = link_factor_key(option.name);
    const auto* node = channel.get(factor.key);
    if (node == nullptr) continue;
    const std::string where = "channel." + factor.key;
    // A single true or false becomes "on" or "off". A boolean for an option that is not a flag
    // falls through to values_of, which refuses it; a flag written as the string "on", or a list
    // such as ["on", "off"], is taken there too.
    if (const auto* flag = node->as_boolean(); flag != nullptr && option.flag) {
      factor.values = {flag->get() ? "on" : "off"};
    } else if (!values_of(*node, where, false, &factor.values, &message)) {
      return fail(message);
    }
    e_->link.push_back(factor);
  }
  return true;
}

// Accepts the keys of every model whatever the model is; check_channel later decides which of them
// go together.
bool Reader::read_channel(const toml::table& channel) {
  std::set<std::string> keys = {"model", "ber", "mean_burst_bits", "bad_ber", "patterns", "starts", "start_step",
                                   "start_list"};
  for (const auto& [key, node] : channel) {
    // Tests whether the optional holds a value, not the value itself: options that are not flags
    // hold false and must still count as known.
    if (link_key_is_flag(std::string(key.str()))) keys.insert(std::string(key.str()));
  }
  if (!check_keys(channel, keys, "channel.") || !read_link(channel)) return false;
  if (const auto* model = channel.get("model")) {
    std::string name;
    if (!read_string(*model, "channel.model", &name)) return false;
    const std::optional<ChannelKind> kind = channel_named(name);
    if (!kind) {
      return fail("channel.model must be \"recorded\", \"uniform\", \"gilbert-elliott\" or \"wcdma\", not \"" + name +
                  "\"");
    }
    // Without a model key the channel stays at kRecorded.
    e_->channel = *kind;
  }
  // values_of names the key at fault but not the file, so its message is collected here and passed
  // to fail, which puts the path in front.
  std::string message;
  for (const auto& [key, target] : {std::pair<const char*, std::vector<std::string>*>{"ber", &e_->ber},
                                    {"mean_burst_bits", &e_->mean_burst_bits},
                                    {"bad_ber", &e_->bad_ber}}) {
    const auto* node = channel.get(key);
    // These lists take numbers only, so ber = "0.5" in quotes is refused, whereas patterns below
    // may hold strings.
    if (node != nullptr && !values_of(*node, std::string("channel.") + key, true, target, &message)) return fail(message);
  }
  if (const auto* node = channel.get("patterns")) {
    if (!values_of(*node, "channel.patterns", false, &e_->patterns, &message)) return fail(message);
  }
  if (const auto* node = channel.get("starts"); node && !read_integer(*node, "channel.starts", &e_->starts)) return false;
  if (const auto* node = channel.get("start_step");
      node && !read_integer(*node, "channel.start_step", &e_->start_step)) {
    return false;
  }
  if (const auto* node = channel.get("start_list")) {
    if (!read_string(*node, "channel.start_list", &e_->start_list)) return false;
  }
  return true;
}

bool Reader::read_video(const toml::table& root) {
  // The key has two forms: a table pairs each input with its own sent stream, and anything else
  // must be a string that names one stream for all.
  if (const auto* table = root.get("video") ? root.get("video")->as_table() : nullptr) {
    // [video] INPUT = SENT: each input stream's own sent stream.
    for (const auto& [input, sent] : *table) {
      std::string name;
      if (!read_string(sent, "video." + std::string(input.str()), &name)) return false;
      e_->video_pairs.emplace_back(std::string(input.str()), name);
    }
    // Sorted by input name, so the order of the pairs does not depend on how the file lists them.
    std::sort(e_->video_pairs.begin(), e_->video_pairs.end());
  } else if (const auto* node = root.get("video")) {
    if (!read_string(*node, "video", &e_->video)) return false;
  }
  std::string message;
  const auto* node = root.get("video_options");
  // True when the key is absent or was read; otherwise fail records the message and its false
  // becomes the result.
  return node == nullptr || values_of(*node, "video_options", false, &e_->video_options, &message) || fail(message);
}

bool Reader::read_set(const toml::table& table) {
  // The keys in the order of the file, which toml++ does not keep: the
  // grid's order follows it as it follows the order of --set.
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string>> keys;
  for (const auto& [key, values] : table) {
    // The position is that of the value, not of the key. Line comes before column, so entries of
    // an inline table on a single line also sort as written.
    keys.push_back({{values.source().begin.line, values.source().begin.column}, std::string(key.str())});
  }
  std::sort(keys.begin(), keys.end());
  for (const auto& [place, key] : keys) {
    SettingFactor factor{key, {}};
    // Checked here although check_experiment does so again, because only here is the line in the
    // file known. The error keeps the message from its first colon on and puts the file's key in
    // front, so it relies on the message holding a colon.
    std::string message = check_settable_key(key);
    if (!message.empty()) {
      // The message names the option; here the key is the file's, at its line.
      *error_ = path_ + " line " + std::to_string(place.first) + ": set." + key +
                message.substr(message.find(':'));
      return false;
    }
    // The key was collected from this same table, so get cannot return null.
    if (!values_of(*table.get(key), "set." + key, false, &factor.values, &message)) return fail(message);
    e_->settings.push_back(factor);
  }
  return true;
}

// Lets the optional sections share one pattern: a missing key is a success that leaves the
// defaults, and a value that is not a table fails with `refusal`.
bool Reader::read_table(const toml::table& root, const char* key, const char* refusal,
                        bool (Reader::*read)(const toml::table&)) {
  const auto* node = root.get(key);
  if (node == nullptr) return true;
  const auto* table = node->as_table();
  if (table == nullptr) return fail(refusal);
  return (this->*read)(*table);
}

// Unknown keys are refused before anything is stored. After that the order decides which error is
// reported first when a file has several.
bool Reader::read(const toml::table& root) {
  if (!check_keys(root,
                  {"folder", "parameters", "replications", "seed", "keep", "video", "video_options", "set", "channel",
                   "plot", "statistics"},
                  "")) {
    return false;
  }
  // The default comes first, so that a folder key in the file can replace it.
  e_->folder = directory_;
  if (const auto* node = root.get("folder")) {
    if (!read_string(*node, "folder", &e_->folder)) return false;
    if (e_->folder.empty() || e_->folder[0] != '/') return fail("folder must be an absolute name");
  }
  if (!read_video(root)) return false;
  const auto* parameters = root.get("parameters");
  if (parameters == nullptr) return fail("the experiment names no parameter file (parameters = \"FILE\")");
  if (!read_string(*parameters, "parameters", &e_->parameter_file)) return false;
  if (const auto* node = root.get("replications")) {
    if (!read_integer(*node, "replications", &e_->replications)) return false;
    if (e_->replications < 1) return fail("replications must be at least 1");
  }
  if (const auto* node = root.get("seed")) {
    std::int64_t seed = 0;
    if (!read_integer(*node, "seed", &seed)) return false;
    // TOML integers are signed while the seed is not; without this check -1 would become
    // 18446744073709551615.
    if (seed < 0) return fail("seed must not be negative");
    e_->seed = static_cast<std::uint64_t>(seed);
  }
  if (const auto* node = root.get("keep")) {
    std::string keep;
    if (!read_string(*node, "keep", &keep)) return false;
    const std::optional<KeepMode> mode = keep_named(keep);
    if (!mode) return fail("keep must be \"results\", \"all\" or \"none\", not \"" + keep + "\"");
    e_->keep = *mode;
  }
  // The chain stops at the first section that fails, whose error is then the one reported.
  if (!read_table(root, "set", "set must be a table of KEY = [VALUES]", &Reader::read_set) ||
      !read_table(root, "channel", "channel must be a table", &Reader::read_channel) ||
      !read_table(root, "statistics", "statistics must be a table", &Reader::read_statistics)) {
    return false;
  }
  if (const auto* node = root.get("plot")) {
    // [plot] for one plot, [[plot]] for several.
    const auto* table = node->as_table();
    const auto* array = node->as_array();
    if (table == nullptr && array == nullptr) return fail("plot must be a table or an array of tables");
    if (table != nullptr && !read_plot(*table, "plot.")) return false;
    // Skipped for a single [plot], where array is null. Messages count from 0, so a fault in the
    // second [[plot]] is reported under "plot[1].".
    for (std::size_t i = 0; array != nullptr && i < array->size(); ++i) {
      const auto* entry = array->get(i)->as_table();
      if (entry == nullptr) return fail("plot must be a table or an array of tables");
      if (!read_plot(*entry, "plot[" + std::to_string(i) + "].")) return false;
    }
  }
  return true;
}

}  // namespace

// The part before the ending must not be empty: "a.toml" has 6 characters and passes, ".toml" has
// 5 and does not. The comparison is case-sensitive, so "A.TOML" does not count.
bool is_experiment_file_name(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0;
}

bool read_experiment_file(const std::string& path, Experiment* experiment, std::string* error) {
  *experiment = Experiment{};
  toml::table root;
  try {
    // toml++ reports a failed parse by throwing, which is turned here into the false and *error
    // that callers expect. By then *experiment has already been reset to its defaults.
    root = toml::parse_file(path);
  } catch (const toml::parse_error& failure) {
    *error = path + " line " + std::to_string(failure.source().begin.line) + ": " + std::string(failure.description());
    return false;
  }
  // A temporary reader is enough, since its results go straight into *experiment and *error.
  return Reader(path, experiment, error).read(root);
}

}  // namespace quillon::sweep
