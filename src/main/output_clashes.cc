#include "main/output_clashes.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "common/diagnostics.h"

namespace quillon {

namespace {

const char kSummaryPath[] = "data.txt";

// The absolute path a name stands for, through its directory's real path;
// nothing when the directory does not exist.
std::optional<std::string> resolved_path(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : name.substr(0, slash);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(directory.c_str(), nullptr),
                                                         &std::free);
  if (real == nullptr) return std::nullopt;
  return std::string(real.get()) + "/" + base;
}

// True when the name is an existing character device: a sink (a null device,
// a terminal) that several outputs may share without one destroying another.
bool is_character_device(const std::string& name) {
  struct stat status;
  return ::stat(name.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  struct stat status_a;
  struct stat status_b;
  if (::stat(a.c_str(), &status_a) == 0 && ::stat(b.c_str(), &status_b) == 0) {
    return status_a.st_dev == status_b.st_dev && status_a.st_ino == status_b.st_ino;
  }
  const std::optional<std::string> path_a = resolved_path(a);
  return path_a.has_value() && path_a == resolved_path(b);
}

void check_output_clashes(const std::string& parameter_path, const RunParameters& parameters) {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  for (const std::string* name : {&parameter_path, &parameters.loss_generator.pattern_path,
                                  &parameters.packet_data_agent.input_path}) {
    if (!name->empty()) inputs.push_back(*name);
  }
  for (const std::string& name :
       {parameters.general.log_report_path, parameters.general.statistics_path,
        parameters.packet_data_agent.output_path, std::string(kSummaryPath)}) {
    if (!name.empty()) outputs.push_back(name);
  }
  for (const std::string& output : outputs) {
    for (const std::string& input : inputs) {
      if (same_file(output, input)) {
        fatal_error("!!error in module %s: file %s is an input of this run and cannot be written\n",
                    "MAIN", output);
      }
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (same_file(outputs[i], outputs[j]) && !is_character_device(outputs[i])) {
        fatal_error(
            "!!error in module %s: files %s and %s are the same file: every output of a run needs "
            "its own\n",
            "MAIN", outputs[i], outputs[j]);
      }
    }
  }
}

}  // namespace quillon
