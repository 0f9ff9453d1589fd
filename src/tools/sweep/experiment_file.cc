/*
 * Turns a TOML experiment file into an Experiment and writes an Experiment back as such a file.
 * read_experiment_file parses the file and hands its root table to a Reader, which stores what it
 * finds straight into the caller's Experiment and stops at the first thing it refuses, with a
 * message in the caller's error string. Values of factors are kept as text, and relative file
 * names are joined to the experiment file's directory on the way in. experiment_file_text goes the
 * other way, in the forms the reader takes, while absolute_experiment passes the file names of a
 * copy through canonical_path.
 */
#include "tools/sweep/experiment_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

#include "tools/pattern/wcdma_options.h"
#include "tools/sweep/file_names.h"

namespace quillon::sweep {

namespace {

// A TOML basic string.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for control
    // characters below 0x20. As unsigned values they are 0x80 or more and are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// With as_strings, 64 and 128 give ["64", "128"], otherwise [64, 128]. No values give [], which
// values_of refuses when the file is read back, so experiment_file_text leaves its optional lists
// out when they are empty.
std::string list(const std::vector<std::string>& values, bool as_strings) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + (as_strings ? quoted(values[i]) : values[i]);
  return out + "]";
}

// A value of the file as the experiment keeps it: strings as they are,
// numbers in their shortest exact form.
bool value_text(const toml::node& node, const std::string& where, bool numbers_only, std::string* text,
                std::string* error) {
  // With numbers_only a string matches none of the branches and ends at the error below, even one
  // that spells a number, such as "0.001".
  if (const auto* s = node.as_string(); s != nullptr && !numbers_only) {
    *text = s->get();
    return true;
  }
  if (const auto* i = node.as_integer()) {
    *text = std::to_string(i->get());
    return true;
  }
  if (const auto* f = node.as_floating_point()) {
    char digits[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double. It
    // adds no terminating null, so the end of the text is written.ptr.
    const auto written = std::to_chars(digits, digits + sizeof digits, f->get());
    return canonical_number(where, std::string(digits, written.ptr), text, error);
  }
  *error = where + " must be " + (numbers_only ? "a number" : "a string or a number");
  return false;
}

// A single value counts as a list of one: 64 gives {"64"}, and [64, "128"] gives {"64", "128"}. An
// array inside the array is refused, since value_text takes only strings and numbers. The list is
// cleared first, so whatever it held before is gone even on failure.
bool values_of(const toml::node& node, const std::string& where, bool numbers_only, std::vector<std::string>* values,
               std::string* error) {
  values->clear();
  if (const auto* array = node.as_array()) {
    for (const auto& element : *array) {
      std::string text;
      if (!value_text(element, where, numbers_only, &text, error)) return false;
      values->push_back(text);
    }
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

// File names in the file are relative to the file's directory.
std::string beside(const std::string& file_directory, const std::string& name) {
  // From a file in "exp", "params.txt" becomes "exp/params.txt". An empty name must stay empty,
  // because elsewhere that means the name was not given.
  if (name.empty() || name[0] == '/' || file_directory.empty()) return name;
  return file_directory + "/" + name;
}

// Reads one parsed file into one Experiment. Both pointers belong to the caller and must outlive
// the reader; read is the entry, and the other methods fill in parts of the same Experiment.
class Reader {
 public:
  Reader(const std::string& path, Experiment* e, std::string* error) : path_(path), e_(e), error_(error) {
    const std::size_t slash = path.rfind('/');
    // "exp/a.toml" gives "exp" and a bare "a.toml" gives "", which leaves names as they are. For
    // "/a.toml" the slash itself is kept, since an empty directory would make its names relative
    // to the working directory.
    directory_ = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  }
  bool read(const toml::table& root);

 private:
  // Returns false in every case, so that a caller can report and give up in one return statement.
  bool fail(const std::string& message) {
    *error_ = path_ + ": " + message;
    return false;
  }
  bool check_keys(const toml::table& table, const std::set<std::string>& known, const std::string& where);
  bool read_channel(const toml::table& channel);
  bool read_link(const toml::table& channel);
  bool read_integer(const toml::node& node, const std::string& where, std::int64_t* value);
  bool read_string(const toml::node& node, const std::string& where, std::string* value);

  std::string path_;
  std::string directory_;
  Experiment* e_;
  std::string* error_;
};

bool Reader::check_keys(const toml::table& table, const std::set<std::string>& known, const std::string& where) {
  // toml++ iterates a table in the order of its keys, so of several unknown keys the
  // alphabetically first is reported, not the first in the file.
  for (const auto& [key, node] : table) {
    if (known.count(std::string(key.str())) == 0) {
      return fail("unknown key " + where + std::string(key.str()) + " (line " +
                  std::to_string(node.source().begin.line) + ")");
    }
  }
  return true;
}

bool Reader::read_integer(const toml::node& node, const std::string& where, std::int64_t* value) {
  // No conversion is made: 3.0 and "3" are refused as well.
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

// The link key a [channel] key names (speed_kmh), with whether it is a flag; nothing for other keys.
std::optional<bool> link_key_is_flag(const std::string& key) {
  // Option names are spelt with hyphens and keys with underscores, so speed-kmh is compared as
  // speed_kmh.
  for (const tools::pattern::WcdmaOptionName& option : tools::pattern::wcdma_option_names()) {
    std::string name = option.name;
    std::replace(name.begin(), name.end(), '-', '_');
    if (name == key) return option.flag;
  }
  return std::nullopt;
}

bool Reader::read_link(const toml::table& channel) {
  std::string message;
  // Going through the options and not the table puts the factors in the order of the options,
  // whatever the order in the file.
  for (const tools::pattern::WcdmaOptionName& option : tools::pattern::wcdma_option_names()) {
    SettingFactor factor;
    factor.key = option.name;
    std::replace(factor.key.begin(), factor.key.end(), '-', '_');
    const auto* node = channel.get(factor.key);
    if (node == nullptr) continue;
    const std::string where = "channel." + factor.key;
    // true and false are taken only for a flag, and only as a single value. To list both states of
    // a flag the file has to say ["on", "off"], because values_of refuses booleans.
    if (const auto* flag = node->as_boolean(); flag != nullptr && option.flag) {
      factor.values = {flag->get() ? "on" : "off"};
    } else if (!values_of(*node, where, false, &factor.values, &message)) {
      return fail(message);
    }
    e_->link.push_back(factor);
  }
  return true;
}

bool Reader::read_channel(const toml::table& channel) {
  std::set<std::string> keys = {"model", "ber", "mean_burst_bits", "bad_ber", "patterns", "starts", "start_step",
                                   "start_list"};
  for (const auto& [key, node] : channel) {
    // This asks whether the optional holds anything, not what it holds: a link key that is no flag
    // yields false inside the optional and still counts as known.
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
    e_->channel = *kind;
  }
  std::string message;
  // These three take numbers only, which is why experiment_file_text writes them without quotes.
  for (const auto& [key, target] : {std::pair<const char*, std::vector<std::string>*>{"ber", &e_->ber},
                                    {"mean_burst_bits", &e_->mean_burst_bits},
                                    {"bad_ber", &e_->bad_ber}}) {
    const auto* node = channel.get(key);
    if (node != nullptr && !values_of(*node, std::string("channel.") + key, true, target, &message)) return fail(message);
  }
  if (const auto* node = channel.get("patterns")) {
    if (!values_of(*node, "channel.patterns", false, &e_->patterns, &message)) return fail(message);
    for (auto& name : e_->patterns) name = beside(directory_, name);
  }
  // A missing key keeps the default of the Experiment. On failure read_integer has already set the
  // message, so a plain false is enough.
  if (const auto* node = channel.get("starts"); node && !read_integer(*node, "channel.starts", &e_->starts)) return false;
  if (const auto* node = channel.get("start_step");
      node && !read_integer(*node, "channel.start_step", &e_->start_step)) {
    return false;
  }
  if (const auto* node = channel.get("start_list")) {
    if (!read_string(*node, "channel.start_list", &e_->start_list)) return false;
    e_->start_list = beside(directory_, e_->start_list);
  }
  return true;
}

bool Reader::read(const toml::table& root) {
  // Checked before anything is read, so that a misspelt optional key is an error and not a silent
  // default: "replication = 3" stops here.
  if (!check_keys(root, {"parameters", "replications", "seed", "keep", "video", "set", "channel", "plot"}, "")) {
    return false;
  }
  if (const auto* node = root.get("video")) {
    if (!read_string(*node, "video", &e_->video)) return false;
    e_->video = beside(directory_, e_->video);
  }
  const auto* parameters = root.get("parameters");
  if (parameters == nullptr) return fail("the experiment names no parameter file (parameters = \"FILE\")");
  if (!read_string(*parameters, "parameters", &e_->parameter_file)) return false;
  e_->parameter_file = beside(directory_, e_->parameter_file);
  if (const auto* node = root.get("replications"); node && !read_integer(*node, "replications", &e_->replications)) {
    return false;
  }
  if (const auto* node = root.get("seed")) {
    std::int64_t seed = 0;
    if (!read_integer(*node, "seed", &seed)) return false;
    // TOML integers are signed. Without this check the cast below would turn -1 into
    // 18446744073709551615.
    if (seed < 0) return fail("seed must not be negative");
    e_->seed = static_cast<std::uint64_t>(seed);
  }
  if (const auto* node = root.get("keep")) {
    std::string keep;
    if (!read_string(*node, "keep", &keep)) return false;
    if (keep != "results" && keep != "all") return fail("keep must be \"results\" or \"all\", not \"" + keep + "\"");
    e_->keep = keep == "all" ? KeepMode::kAll : KeepMode::kResults;
  }
  if (const auto* node = root.get("set")) {
    const auto* table = node->as_table();
    if (table == nullptr) return fail("set must be a table of KEY = [VALUES]");
    // The keys in the order of the file, which toml++ does not keep: the
    // grid's order follows it as it follows the order of --set.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string>> keys;
    for (const auto& [key, values] : *table) {
      keys.push_back({{values.source().begin.line, values.source().begin.column}, std::string(key.str())});
    }
    // Pairs compare by line, then by column, so several keys on one line, as in an inline table,
    // keep their order too.
    std::sort(keys.begin(), keys.end());
    for (const auto& [place, key] : keys) {
      SettingFactor factor{key, {}};
      std::string message;
      if (!values_of(*table->get(key), "set." + key, false, &factor.values, &message)) return fail(message);
      // The values of this setting are file names, unlike those of the other settings, so they
      // follow the file's directory.
      if (factor.key == kInputKey) {
        for (auto& name : factor.values) name = beside(directory_, name);
      }
      e_->settings.push_back(factor);
    }
  }
  if (const auto* node = root.get("channel")) {
    const auto* table = node->as_table();
    if (table == nullptr) return fail("channel must be a table");
    if (!read_channel(*table)) return false;
  }
  if (const auto* node = root.get("plot")) {
    const auto* table = node->as_table();
    // A failed check_keys has already set its message, so only the case of no table calls fail.
    // The null test must come first, as check_keys is given the dereferenced table.
    if (table == nullptr || !check_keys(*table, {"x", "by", "y"}, "plot.")) return table == nullptr ? fail("plot must be a table") : false;
    for (const auto& [key, target] : {std::pair<const char*, std::string*>{"x", &e_->plot.x},
                                      {"by", &e_->plot.by}, {"y", &e_->plot.y}}) {
      if (const auto* value = table->get(key); value && !read_string(*value, std::string("plot.") + key, target)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool is_experiment_file_name(const std::string& name) {
  // The size test also guards the subtraction, which would wrap round for names under 5
  // characters. A bare ".toml" does not count, and the comparison is case-sensitive.
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0;
}

// Writes only what differs from an unset value, apart from the keys that are always there, such as
// seed, model and the plot's y. Names are written as they stand in the Experiment.
std::string experiment_file_text(const Experiment& e) {
  std::string text = "# quillon-sweep experiment: quillon-sweep run FILE --out DIR\n";
  text += "parameters = " + quoted(e.parameter_file) + "\n";
  text += "replications = " + std::to_string(e.replications) + "\n";
  text += "seed = " + std::to_string(e.seed) + "\n";
  text += std::string("keep = ") + (e.keep == KeepMode::kAll ? "\"all\"" : "\"results\"") + "\n";
  // Has to come before the first table header: after [set], TOML would take the key as part of
  // that table.
  if (!e.video.empty()) text += "video = " + quoted(e.video) + "\n";
  if (!e.settings.empty()) {
    text += "\n[set]\n";
    // Settings are quoted even when they are numbers, so the text comes back exactly as it was,
    // without passing through a number.
    for (const auto& factor : e.settings) text += factor.key + " = " + list(factor.values, true) + "\n";
  }
  text += "\n[channel]\nmodel = " + quoted(channel_name(e.channel)) + "\n";
  if (!e.patterns.empty()) text += "patterns = " + list(e.patterns, true) + "\n";
  if (e.starts > 0) text += "starts = " + std::to_string(e.starts) + "\n";
  if (e.start_step > 0) text += "start_step = " + std::to_string(e.start_step) + "\n";
  if (!e.start_list.empty()) text += "start_list = " + quoted(e.start_list) + "\n";
  if (!e.ber.empty()) text += "ber = " + list(e.ber, false) + "\n";
  if (!e.mean_burst_bits.empty()) text += "mean_burst_bits = " + list(e.mean_burst_bits, false) + "\n";
  if (!e.bad_ber.empty()) text += "bad_ber = " + list(e.bad_ber, false) + "\n";
  // Quoted because a flag is held as the text on or off, which read_link takes as a string; bare,
  // it would not be valid TOML.
  for (const auto& factor : e.link) text += factor.key + " = " + list(factor.values, true) + "\n";
  text += "\n[plot]\n";
  if (!e.plot.x.empty()) text += "x = " + quoted(e.plot.x) + "\n";
  if (!e.plot.by.empty()) text += "by = " + quoted(e.plot.by) + "\n";
  text += "y = " + quoted(e.plot.y) + "\n";
  return text;
}

// The Experiment starts again from its defaults, so nothing of its earlier contents survives.
// After a false return it may be partly filled and should not be used.
bool read_experiment_file(const std::string& path, Experiment* experiment, std::string* error) {
  *experiment = Experiment{};
  toml::table root;
  try {
    // toml++ reports a file it cannot open by the same parse_error as a syntax error, so both end
    // in the handler below.
    root = toml::parse_file(path);
  } catch (const toml::parse_error& failure) {
    *error = path + " line " + std::to_string(failure.source().begin.line) + ": " + std::string(failure.description());
    return false;
  }
  return Reader(path, experiment, error).read(root);
}

// The given experiment is left alone. When a name fails, the copy holds some names already
// converted and others not.
bool absolute_experiment(const Experiment& experiment, Experiment* absolute, std::string* error) {
  *absolute = experiment;
  auto make_absolute = [&](std::string* name, const char* what) {
    // An optional name that was not given stays empty, so experiment_file_text still leaves it
    // out.
    if (name->empty()) return true;
    if (canonical_path(*name, name, error)) return true;
    *error = std::string(what) + ": " + *error;
    return false;
  };
  if (!make_absolute(&absolute->parameter_file, "parameter file")) return false;
  for (auto& name : absolute->patterns) {
    if (!make_absolute(&name, "pattern file")) return false;
  }
  if (!make_absolute(&absolute->start_list, "start list")) return false;
  if (!make_absolute(&absolute->video, "sent video stream")) return false;
  for (auto& factor : absolute->settings) {
    // Other settings are plain values, which must not be treated as paths.
    if (factor.key != kInputKey) continue;
    for (auto& name : factor.values) {
      if (!make_absolute(&name, "input RTP stream")) return false;
    }
  }
  return true;
}

}  // namespace quillon::sweep
