// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/sweep_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/sweep_plan.h"

namespace quillon::sweep {

// Answers with message text, where an empty string means accepted, so a caller tests for
// emptiness; only the reading of the parameter text reports through a bool and *error. One check
// decides which keys --set may change. The other takes parsed parameters and puts the log report
// and statistics names through two steps, first that they stay in the run's directory and then
// that they miss the sweep's own files. The output stream is judged by its last path part alone.
// The first failure is the one returned.
bool read_parameter_text(const std::string& parameter_path, std::string* text, std::string* error) {
  if (read_file(parameter_path, text)) return true;
  *error = "cannot open parameter file " + parameter_path + ": " + std::strerror(errno);
  return false;
}

std::string check_settable_key(const std::string& key) {
  // The unknown key comes first, so that a misspelt name gets the list of real keys rather than
  // one of the refusals below.
  if (find_parameter_line(key) == nullptr) {
    std::string keys;
    for (const auto known : parameter_keys()) keys += (keys.empty() ? "" : ", ") + std::string(known);
    return "--set " + key + ": the parameter file has no such setting (its keys: " + keys + ")";
  }
  if (key == "pattern" || key == "start_byte") {
    return "--set " + key + ": the sweep chooses every run's pattern and start itself (--pattern, --starts or --channel)";
  }
  if (key == "log" || key == "statistics" || key == "output") {
    return "--set " + key + ": every run writes this file in its own directory under the parameter file's name";
  }
  return "";
}

std::string check_run_local_name(const std::string& what, const std::string& name) {
  if (name.empty()) return "the parameter file names no " + what;
  if (name[0] == '/') {
    return "the " + what + " " + name +
           " is an absolute name, so parallel runs would overwrite each other's; give a name without a directory";
  }
  std::size_t begin = 0;
  // Tests the name one part at a time, so "a/../b" is refused although it would resolve inside the
  // directory, while "..a" passes as an ordinary name. Setting begin past the end after the last
  // part is what stops the loop.
  while (begin <= name.size()) {
    std::size_t end = name.find('/', begin);
    if (end == std::string::npos) end = name.size();
    if (name.compare(begin, end - begin, "..") == 0 && end - begin == 2) {
      return "the " + what + " " + name + " leaves the run's directory through \"..\"";
    }
    begin = end + 1;
  }
  return "";
}

namespace {

// The name a run's file has inside its directory, "." parts and repeated
// slashes taken out. The directory is made fresh by the sweep, so no link in
// it can lead elsewhere: the name resolves to this.
std::string name_in_run_directory(const std::string& name) {
  return std::filesystem::path(name).lexically_normal().generic_string();
}

std::string check_not_own_file(const std::string& what, const std::string& name) {
  const std::string resolved = name_in_run_directory(name);
  for (const char* own : {kRunStdoutFile, kRunStderrFile, kRunStatusFile, kRunPatternFile, kRunVideoErrorFile,
                          kRunJobErrorsFile}) {
    // The comparison uses the resolved name, so a "./" in front of one of these names does not
    // hide the clash; the message quotes the name as it was given.
    if (resolved == own) return "the " + what + " may not be named " + name + ": the sweep keeps its own file there";
  }
  return "";
}

}  // namespace

std::string check_run_files(const RunParameters& parameters) {
  for (const auto& [what, name] : {std::pair<std::string, std::string>{"log report", parameters.general.log_report_path},
                                   {"statistics file", parameters.general.statistics_path}}) {
    std::string error = check_run_local_name(what, name);
    // The second check runs only on a name that passed the first, so the resolved form is that of
    // a relative name without "..".
    if (error.empty()) error = check_not_own_file(what, name);
    if (!error.empty()) return error;
  }
  if (parameters.packet_data_agent.input_path.empty()) return "the parameter file names no input RTP stream";
  // Every run writes its output stream in its own directory, under its last part.
  const std::string output = base_name(parameters.packet_data_agent.output_path);
  // These values of the last part name no file that could be created in the run's directory.
  if (output.empty() || output == "." || output == "..") return "the parameter file names no output RTP stream";
  return check_not_own_file("output RTP stream", output);
}

}  // namespace quillon::sweep
