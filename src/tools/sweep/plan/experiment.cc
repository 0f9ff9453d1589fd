// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/experiment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "tools/common/enum_names.h"
#include "tools/sweep/plan/sweep_settings.h"

namespace quillon::sweep {

// Turns the text of options into the fields of an Experiment, and checks a finished Experiment as
// a whole. The parsing functions return false and set *error, while the checks return a message
// that is empty when nothing is wrong. check_experiment applies the rules common to all channels,
// then hands over to check_channel, which in turn leaves a wcdma link to check_link; each stops at
// the first fault it finds. Duplicates are found by comparing text, which is why numbers are first
// brought to one canonical spelling.
constexpr tools::EnumName<ChannelKind> kChannelNames[] = {
    {ChannelKind::kRecorded, "recorded"},
    {ChannelKind::kUniform, "uniform"},
    {ChannelKind::kGilbertElliott, "gilbert-elliott"},
    {ChannelKind::kWcdma, "wcdma"},
};

constexpr tools::EnumName<KeepMode> kKeepNames[] = {
    {KeepMode::kResults, "results"},
    {KeepMode::kAll, "all"},
    {KeepMode::kNone, "none"},
};

const char* keep_name(KeepMode keep) { return tools::name_of(kKeepNames, keep); }

std::optional<KeepMode> keep_named(std::string_view name) { return tools::value_named(kKeepNames, name); }

const char* channel_name(ChannelKind kind) { return tools::name_of(kChannelNames, kind); }

std::optional<ChannelKind> channel_named(std::string_view name) {
  return tools::value_named(kChannelNames, name);
}

// With folder "/data", "a.bin" becomes "/data/a.bin" and "/x/a.bin" stays as it is. An empty name
// stays empty, so an option that was not given does not turn into the name of the folder.
std::string resolve_name(const Experiment& e, const std::string& name) {
  if (name.empty() || name[0] == '/' || e.folder.empty()) return name;
  return e.folder + "/" + name;
}

namespace {

// The value as a message shows it: control characters (a carriage return
// from a file written on Windows, a tab) written out as \r, \t or \xHH.
std::string shown(const std::string& value) {
  std::string text;
  for (const char c : value) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for being
    // below 0x20. The cast lets UTF-8 text through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      static const char kDigits[] = "0123456789abcdef";
      // One hexadecimal digit for each half of the byte: 0x1b has the halves 1 and 11, which gives
      // \x1b.
      text += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

// Appends to *values without clearing it, and the values before a faulty one remain there after a
// failure.
bool split_values(const std::string& what, const std::string& text, std::vector<std::string>* values,
                  std::string* error) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string value = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    // This also catches an empty text and a comma at the end: for "a," begin becomes 2, the length
    // of the text, where substr still gives an empty string. In "64,,128" the second pass starts
    // at 3 and finds the comma right there.
    if (value.empty()) {
      *error = what + " \"" + shown(text) + "\" has an empty value; give the values separated by commas";
      return false;
    }
    if (value.find_first_of(" \t\n\r\v\f") != std::string::npos) {
      *error = what + " value \"" + shown(value) + "\" holds a blank; a parameter file value is a single word";
      return false;
    }
    values->push_back(value);
    if (comma == std::string::npos) return true;
    begin = comma + 1;
  }
}

bool parse_setting_factor(const std::string& text, SettingFactor* factor, std::string* error) {
  // Only the first '=' separates, so "a=b=c" has the key "a" and the value "b=c".
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    *error = "--set \"" + text + "\" is not KEY=VALUE[,VALUE...]";
    return false;
  }
  factor->key = text.substr(0, equals);
  // Needed because split_values only appends; a factor used before would keep its old values.
  factor->values.clear();
  return split_values("--set " + factor->key, text.substr(equals + 1), &factor->values, error);
}

// "0.50" and "5e-1" both become "0.5", so the text comparison in check_experiment sees them as the
// same value. *canonical is left alone on failure.
bool canonical_number(const std::string& what, const std::string& text, std::string* canonical,
                      std::string* error) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that does not fit, so "0.5x" is caught by stop != end.
  // It accepts "inf" and "nan", which isfinite refuses.
  if (failure != std::errc() || stop != end || !std::isfinite(value)) {
    *error = what + " \"" + text + "\" is not a number";
    return false;
  }
  // The shortest form of a double takes far fewer than 64 characters, so the result needs no error
  // check.
  char digits[64];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  canonical->assign(digits, written.ptr);
  return true;
}

double canonical_value(const std::string& canonical) {
  double value = 0;
  std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  return value;
}

// The two conversions undo each other only while option names hold no '_' of their own, as
// link_option_name turns every '_' into '-'.
std::string link_factor_key(std::string option_name) {
  std::replace(option_name.begin(), option_name.end(), '-', '_');
  return option_name;
}

std::string link_option_name(std::string factor_key) {
  std::replace(factor_key.begin(), factor_key.end(), '_', '-');
  return factor_key;
}

namespace {

// A simulated link: its own factors and no others; the values themselves are
// checked condition by condition, as the pattern tool reads them.
std::string check_link(const Experiment& e) {
  if (!e.ber.empty() || !e.mean_burst_bits.empty() || !e.bad_ber.empty()) {
    return "--ber, --mean-burst and --bad-ber do not apply to --channel wcdma";
  }
  std::set<std::string> keys;
  for (const auto& factor : e.link) {
    if (!keys.insert(factor.key).second) return "the link's " + factor.key + " is given twice";
    std::set<std::string> seen;
    for (const auto& value : factor.values) {
      if (!seen.insert(value).second) return "the link's " + factor.key + " lists " + value + " twice";
    }
  }
  for (const char* needed : {"bearer", "propagation"}) {
    if (keys.count(needed) == 0) return std::string("--channel wcdma needs --") + needed;
  }
  if (e.replications < 1) return "--replications must be at least 1";
  return "";
}

// The cases leave one by one: recorded returns early and wcdma ends in check_link, so the checks
// from --ber on see only uniform and gilbert-elliott.
std::string check_channel(const Experiment& e) {
  if (e.channel != ChannelKind::kWcdma && !e.link.empty()) {
    return "--" + link_option_name(e.link.front().key) + " applies only to --channel wcdma";
  }
  const bool recorded_options = !e.patterns.empty() || e.starts > 0 || e.start_step > 0 || !e.start_list.empty();
  if (e.channel == ChannelKind::kRecorded) {
    if (!e.ber.empty() || !e.mean_burst_bits.empty() || !e.bad_ber.empty()) {
      return "--ber, --mean-burst and --bad-ber need a generated channel (--channel uniform or gilbert-elliott)";
    }
    // 1 is the default, so giving it explicitly cannot be told from leaving it out and is
    // accepted.
    if (e.replications != 1) return "--replications needs a generated channel; recorded patterns vary by --starts";
    return "";
  }
  if (recorded_options) {
    return "--pattern and the start options apply to recorded patterns, not to --channel " +
           std::string(channel_name(e.channel));
  }
  if (e.channel == ChannelKind::kWcdma) return check_link(e);
  if (e.ber.empty()) return "--channel " + std::string(channel_name(e.channel)) + " needs --ber";
  if (e.channel == ChannelKind::kUniform && (!e.mean_burst_bits.empty() || !e.bad_ber.empty())) {
    return "--mean-burst and --bad-ber apply only to --channel gilbert-elliott";
  }
  if (e.channel == ChannelKind::kGilbertElliott && e.mean_burst_bits.empty()) {
    return "--channel gilbert-elliott needs --mean-burst";
  }
  // An empty bad_ber passes, since it stands for the default. Both ends of the range are allowed,
  // and the negated comparison also refuses a NaN, for which every comparison is false.
  for (const auto* list : {&e.ber, &e.bad_ber}) {
    for (const auto& value : *list) {
      if (!(canonical_value(value) >= 0 && canonical_value(value) <= 1))
        return "bit error rate " + value + " is not in [0, 1]";
    }
  }
  for (const auto& value : e.mean_burst_bits) {
    if (!(canonical_value(value) >= 1)) return "--mean-burst " + value + " is less than one bit";
  }
  if (e.replications < 1) return "--replications must be at least 1";
  return "";
}

}  // namespace

std::string check_experiment(const Experiment& e) {
  if (e.parameter_file.empty()) return "the experiment names no parameter file";
  std::set<std::string> keys;
  for (const auto& factor : e.settings) {
    if (!keys.insert(factor.key).second) return "--set " + factor.key + " is given twice";
    if (factor.values.empty()) return "--set " + factor.key + " has no value";
    std::set<std::string> seen;
    for (const auto& value : factor.values) {
      if (!seen.insert(value).second) return "--set " + factor.key + " lists " + value + " twice";
    }
    // The message comes back as check_settable_key words it; an empty one means that the key may
    // be set.
    const std::string owned = check_settable_key(factor.key);
    if (!owned.empty()) return owned;
  }
  // The values are compared as text, not as numbers, so this depends on the lists holding
  // canonical forms.
  for (const auto* list : {&e.ber, &e.mean_burst_bits, &e.bad_ber}) {
    std::set<std::string> seen;
    for (const auto& value : *list) {
      if (!seen.insert(value).second) return "the channel lists the value " + value + " twice";
    }
  }
  return check_channel(e);
}

// The order is that of the grid, so a change here must go with the code that fills the columns.
// One setting bitrate_kbps with gilbert-elliott gives bitrate_kbps, channel, ber, mean_burst_bits,
// bad_ber.
std::vector<std::string> factor_names(const Experiment& e) {
  std::vector<std::string> names;
  for (const auto& factor : e.settings) names.push_back(factor.key);
  names.push_back("channel");
  if (e.channel == ChannelKind::kRecorded) {
    names.push_back("pattern");
  } else if (e.channel == ChannelKind::kWcdma) {
    for (const auto& factor : e.link) names.push_back(factor.key);
  } else {
    names.push_back("ber");
    if (e.channel == ChannelKind::kGilbertElliott) {
      names.push_back("mean_burst_bits");
      // Named even when bad_ber is empty, so the columns do not depend on whether the default is
      // used.
      names.push_back("bad_ber");
    }
  }
  return names;
}

}  // namespace quillon::sweep
