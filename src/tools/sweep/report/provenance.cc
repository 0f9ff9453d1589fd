// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/provenance.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tools/common/json_output.h"
#include "tools/sweep/execute/local_executor.h"
#include "version/version.h"

// The build's flags, given by CMake when it configured the build.
#ifndef QUILLON_BUILD_FLAGS
#define QUILLON_BUILD_FLAGS ""
#endif

namespace quillon::sweep {

namespace {

// Gathers facts about the program, its build, the machine and the command line into one JSON text.
// The helpers read the processor name, the clock and the working directory, and each gives an
// empty string when its source fails, so a missing fact does not stop the report.
// provenance_json_text calls them as it fills the object, so the date is the moment of that call.
std::string cpu_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    // Skips the blanks after the colon, so only the name itself is kept; the first "model name"
    // line decides and later cores are not read.
    const std::size_t begin = line.find_first_not_of(" \t", colon + 1);
    return begin == std::string::npos ? "" : line.substr(begin);
  }
  return "";
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  // If the conversion fails, text keeps its initial empty string.
  if (::gmtime_r(&now, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string working_directory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

std::string provenance_json_text(const std::vector<std::string>& command_line, const std::vector<InputRecord>& inputs) {
  // The ordered type keeps keys in the order they are assigned, so the order of the statements
  // below is the order in the file.
  nlohmann::ordered_json json;
  json["program"] = "quillon-sweep";
  json["version"] = std::string(release_version());
  const std::string commit(build_commit());
  // An unknown commit is written as null rather than as an empty string.
  json["commit"] = commit.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(commit);
#if defined(__clang__)
  // Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
  // gcc.
  json["compiler"] = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  json["compiler"] = std::string("gcc ") + __VERSION__;
#else
  json["compiler"] = "unknown";
#endif
  json["build_flags"] = QUILLON_BUILD_FLAGS;
  utsname name{};
  json["host"] = ::uname(&name) == 0 ? std::string(name.nodename) : std::string();
  json["cpu_model"] = cpu_model();
  json["cores"] = available_cores();
  json["date"] = utc_now();
  json["command_line"] = command_line;
  json["working_directory"] = working_directory();
  // Created as an array explicitly, so that no inputs give [] instead of null.
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (const auto& input : inputs) {
    records.push_back({{"role", input.role}, {"name", input.name}, {"sha256", input.sha256}});
  }
  json["inputs"] = records;
  return tools::json_document(json);
}

}  // namespace quillon::sweep
