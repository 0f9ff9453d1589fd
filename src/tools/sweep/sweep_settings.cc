/*
 * Checks what a sweep may take from a parameter file and change in it. The two check functions
 * return their verdict as text: an empty string means accepted, anything else is the message to
 * show. Refused are settings that the sweep decides itself and names that would take a run's
 * output out of its own directory.
 */
#include "tools/sweep/sweep_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/sweep/file_names.h"

namespace quillon::sweep {

bool read_parameter_text(const std::string& parameter_path, std::string* text, std::string* error) {
  if (read_file(parameter_path, text)) return true;
  *error = "cannot open parameter file " + parameter_path + ": " + std::strerror(errno);
  return false;
}

std::string check_settable_key(const std::string& key) {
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
  // Looks at each part between slashes, including the empty one after a trailing slash. Only a
  // whole part counts: "a/../b" is refused at its second part, while "a..b" passes.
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

}  // namespace quillon::sweep
