// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/sweep_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "tools/common/atomic_output_file.h"
#include "tools/sweep/execute/run_outcome.h"
#include "tools/sweep/files/content_digest.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/results/sweep_results.h"

namespace quillon::sweep {

namespace {

// The names in a directory, without "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> entries_of(const std::string& path) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

bool write_plan_files(const std::string& directory, const PlannedExperiment& planned, std::string* error) {
  if (!make_directories(directory + "/conditions", error)) return false;
  for (std::size_t c = 0; c < planned.plan.conditions.size(); ++c) {
    if (!write_output_file(directory + "/" + planned.plan.conditions[c].parameter_file, planned.parameter_texts[c],
                           error)) {
      return false;
    }
  }
  return write_output_file(directory + "/" + kConditionsFile, conditions_csv_text(planned.plan), error) &&
         write_output_file(directory + "/" + kPlanFile, plan_csv_text(planned.plan), error);
}

// The number in a run directory's name "runs/0042", or 0.
int run_directory_number(const std::string& name) {
  std::int64_t number = 0;
  return name.rfind("runs/", 0) == 0 && parse_integer(name.substr(5), &number) && number > 0 &&
                 number < INT32_MAX
             ? static_cast<int>(number)
             : 0;
}

// Gives every run of the plan a directory: a finished run of the same
// definition is reused where it lies; any other run gets the directory that
// the directory's plan gave it before, or its own name, unless a finished run
// of another definition lies there: then a name no entry of runs/ has.
void assign_directories(const std::string& directory, Plan* plan, std::vector<int>* todo) {
  std::map<std::string, std::string> finished;  // definition -> run directory
  std::set<std::string> taken;                  // finished runs' directories
  int next = 0;                                 // the highest number of an entry of runs/
  for (const auto& name : entries_of(directory + "/runs")) {
    next = std::max(next, run_directory_number("runs/" + name));
    std::string definition;
    if (run_verified(directory + "/runs/" + name, &definition)) {
      finished.emplace(definition, "runs/" + name);
      taken.insert("runs/" + name);
    }
  }
  std::map<std::string, std::string> before;  // definition -> its directory in the earlier plan
  Plan earlier;
  std::string ignored;
  if (read_plan(directory, &earlier, &ignored)) {
    for (const auto& run : earlier.runs) before.emplace(run.definition, run.directory);
  }
  const int total = static_cast<int>(plan->runs.size());
  std::set<std::string> given;
  for (auto& run : plan->runs) {
    const auto reused = finished.find(run.definition);
    if (reused != finished.end() && given.insert(reused->second).second) {
      run.directory = reused->second;
      continue;
    }
    const auto earlier_directory = before.find(run.definition);
    std::string name = earlier_directory != before.end() ? earlier_directory->second : run.directory;
    if (taken.count(name) > 0 || given.count(name) > 0) {
      next = std::max(next, total);
      name = run_directory_name(++next, total);
    }
    given.insert(name);
    run.directory = name;
    todo->push_back(run.number);
  }
}

// The sweep's own files, which a directory left by a sweep that ended before its plan was written may hold.
bool holds_only_sweep_files(const std::string& directory) {
  for (const auto& name : entries_of(directory)) {
    if (name != kLockFile && name != kExperimentFile && name != kConditionsFile && name != "conditions" &&
        name != "provenance.json") {
      return false;
    }
  }
  return true;
}

}  // namespace

bool prepare_sweep_directory(const std::string& path, PlannedExperiment* planned, const std::string& experiment_text,
                             bool resume, DirectoryLock* lock, std::string* canonical, std::vector<int>* todo,
                             std::string* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      *error = path + " exists and is not a directory";
      return false;
    }
  } else if (!make_directories(path, error)) {
    return false;
  }
  if (!canonical_path(path, canonical, error)) return false;
  // Locked before it is looked at, so that two sweeps started together cannot both find it empty.
  if (!lock->held() && !lock->lock_sweep(*canonical, error)) return false;
  const std::vector<std::string> entries = entries_of(*canonical);
  const bool fresh = entries.empty() || (entries.size() == 1 && entries[0] == kLockFile);
  if (!fresh && !resume) {
    *error = "the sweep directory " + path + " is not empty; give a new one, or --resume to finish the sweep made there";
    return false;
  }
  todo->clear();
  struct stat plan_info {};
  const bool has_plan = ::stat((*canonical + "/" + kPlanFile).c_str(), &plan_info) == 0;
  if (fresh || (!has_plan && holds_only_sweep_files(*canonical))) {
    for (const auto& run : planned->plan.runs) todo->push_back(run.number);
  } else if (!has_plan) {
    *error = path + " is not empty and holds no sweep (it has no " + kPlanFile + "); give a new --out";
    return false;
  } else {
    assign_directories(*canonical, &planned->plan, todo);
  }
  return write_plan_files(*canonical, *planned, error) &&
         write_output_file(*canonical + "/" + kExperimentFile, experiment_text, error);
}

bool run_succeeded(const std::string& sweep_directory, const PlannedRun& run) {
  std::string text;
  RunOutcome outcome;
  return read_file(sweep_directory + "/" + run.directory + "/" + kRunStatusFile, &text) &&
         parse_status_file_text(text, &outcome) && outcome.succeeded();
}

bool run_verified(const std::string& run_directory, std::string* definition) {
  std::string text;
  RunOutcome outcome;
  if (!read_file(run_directory + "/" + kRunStatusFile, &text) || !parse_status_file_text(text, &outcome) ||
      !outcome.succeeded()) {
    return false;
  }
  std::istringstream lines(text.substr(text.find('\n') + 1));
  std::string name;
  std::string value;
  int digests = 0;
  definition->clear();
  while (lines >> name >> value) {
    if (name == "definition") *definition = value;
    if (name.rfind(kResultDigestPrefix, 0) != 0) continue;
    const std::string file = name.substr(std::strlen(kResultDigestPrefix));
    std::string found;
    std::string ignored;
    if (file.empty() || file.find("..") != std::string::npos ||
        !file_sha256_hex(run_directory + "/" + file, &found, &ignored) || found != value) {
      return false;
    }
    ++digests;
  }
  // A run that kept nothing holds its figures in its status, written whole or not at all.
  return !definition->empty() && (digests > 0 || all_figures_present(statistics_in_status(text)));
}

bool make_run_directories(const std::string& sweep_directory, const Plan& plan, const std::vector<int>& runs,
                          std::string* error) {
  for (int number : runs) {
    const PlannedRun& run = plan.runs[static_cast<std::size_t>(number - 1)];
    if (!make_directories(sweep_directory + "/" + run.directory, error)) return false;
  }
  return true;
}

}  // namespace quillon::sweep
