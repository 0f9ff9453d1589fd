#include "main/output_clashes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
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

// One name of the run as the checks see it: looked up once, when a
// comparison first needs it, since the same name takes part in up to six
// comparisons and a sweep makes many runs. A run whose outputs do not exist
// yet and have names of their own never looks up its inputs, nor any real path.
class NamedFile {
 public:
  explicit NamedFile(std::string name) : name_(std::move(name)) {
    const std::size_t slash = name_.rfind('/');
    base_ = slash == std::string::npos ? name_ : name_.substr(slash + 1);
  }
  const std::string& name() const { return name_; }
  // A sink (a null device, a terminal) that several outputs may share
  // without one destroying another.
  bool is_character_device() {
    look_up();
    return exists_ && S_ISCHR(status_.st_mode);
  }

  bool same_file_as(NamedFile& other) {
    look_up();
    // A name that is not there cannot reach the entry that another name
    // finds, and two resolved paths end in their names' last parts.
    if (!exists_ && base_ != other.base_) return false;
    other.look_up();
    if (exists_ && other.exists_) {
      return status_.st_dev == other.status_.st_dev && status_.st_ino == other.status_.st_ino;
    }
    if ((exists_ && other.missing_) || (missing_ && other.exists_) || base_ != other.base_) return false;
    const std::optional<std::string>& path = resolved();
    return path.has_value() && path == other.resolved();
  }

 private:
  void look_up() {
    if (looked_up_) return;
    looked_up_ = true;
    exists_ = ::stat(name_.c_str(), &status_) == 0;
    missing_ = !exists_ && errno == ENOENT;
  }

  const std::optional<std::string>& resolved() {
    if (!resolved_looked_up_) {
      resolved_ = resolved_path(name_);
      resolved_looked_up_ = true;
    }
    return resolved_;
  }

  std::string name_;
  std::string base_;  // after the last '/'
  struct stat status_ {};
  bool looked_up_ = false;
  bool exists_ = false;
  bool missing_ = false;  // no such file, as against one that cannot be looked up
  bool resolved_looked_up_ = false;
  std::optional<std::string> resolved_;
};

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  NamedFile file_a(a);
  NamedFile file_b(b);
  return file_a.same_file_as(file_b);
}

void check_output_clashes(const std::string& parameter_path, const RunParameters& parameters) {
  std::vector<NamedFile> inputs;
  std::vector<NamedFile> outputs;
  for (const std::string* name : {&parameter_path, &parameters.loss_generator.pattern_path,
                                  &parameters.packet_data_agent.input_path}) {
    if (!name->empty()) inputs.emplace_back(*name);
  }
  for (const std::string& name :
       {parameters.general.log_report_path, parameters.general.statistics_path,
        parameters.packet_data_agent.output_path, std::string(kSummaryPath)}) {
    if (!name.empty()) outputs.emplace_back(name);
  }
  for (NamedFile& output : outputs) {
    for (NamedFile& input : inputs) {
      if (output.same_file_as(input)) {
        fatal_error("!!error in module %s: file %s is an input of this run and cannot be written\n",
                    "MAIN", output.name());
      }
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (outputs[i].same_file_as(outputs[j]) && !outputs[i].is_character_device()) {
        fatal_error(
            "!!error in module %s: files %s and %s are the same file: every output of a run needs "
            "its own\n",
            "MAIN", outputs[i].name(), outputs[j].name());
      }
    }
  }
}

}  // namespace quillon
