/*
 * Makes a sweep directory or takes up an existing one, and answers which planned runs have
 * succeeded. prepare_sweep_directory looks at the path, fixes its canonical name, and then either
 * writes the plan files or compares those present with the texts the plan would give now. Writing
 * and comparing use the same text functions, so a match is byte for byte. The experiment file is
 * written last, after the plan was written or found equal. The run functions rely on the names and
 * numbers in the plan.
 */
#include "tools/sweep/sweep_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "tools/common/atomic_output_file.h"
#include "tools/sweep/file_names.h"
#include "tools/sweep/run_outcome.h"

namespace quillon::sweep {

namespace {

// A directory that cannot be opened counts as not empty, so without resume it is refused and with
// resume its files must match.
bool directory_is_empty(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(directory);
  return empty;
}

// The first line at which two texts differ, from 1.
int first_difference(const std::string& a, const std::string& b) {
  // For "a\nb" and "a\nc" the line break at index 1 raises the count to 2, and index 2 differs, so
  // the answer is 2. When one text is the start of the other, the answer is the line where the
  // shorter one ends.
  int line = 1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return line;
    if (a[i] == '\n') ++line;
  }
  return line;
}

// Empty when the directory holds this plan; else which file differs.
std::string compare_plan(const std::string& directory, const PlannedExperiment& planned) {
  std::vector<std::pair<std::string, std::string>> expected = {
      {kConditionsFile, conditions_csv_text(planned.plan)}, {kPlanFile, plan_csv_text(planned.plan)}};
  for (std::size_t c = 0; c < planned.plan.conditions.size(); ++c) {
    expected.push_back({planned.plan.conditions[c].parameter_file, planned.parameter_texts[c]});
  }
  for (const auto& [name, text] : expected) {
    std::string found;
    if (!read_file(directory + "/" + name, &found)) return "it has no " + name;
    if (found != text) return "its " + name + " differs from this experiment's at line " +
                              std::to_string(first_difference(found, text));
  }
  return "";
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

}  // namespace

bool prepare_sweep_directory(const std::string& path, const PlannedExperiment& planned,
                             const std::string& experiment_text, bool resume, std::string* canonical,
                             std::string* error, bool* fresh_directory) {
  struct stat info {};
  bool fresh = true;
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      *error = path + " exists and is not a directory";
      return false;
    }
    // An empty directory counts as new even with resume, so it gets the plan instead of being
    // compared.
    fresh = directory_is_empty(path);
    if (!fresh && !resume) {
      *error = "the sweep directory " + path +
               " is not empty; give a new one, or --resume to finish the sweep made there";
      return false;
    }
  } else if (!make_directories(path, error)) {
    return false;
  }
  if (!canonical_path(path, canonical, error)) return false;
  // Set before the plan is compared or written, so the caller may find it set although the call
  // then fails.
  if (fresh_directory != nullptr) *fresh_directory = fresh;
  if (!fresh) {
    const std::string difference = compare_plan(*canonical, planned);
    if (!difference.empty()) {
      *error = path + " was made by a different experiment (" + difference +
               "); give a new --out, or resume it with the experiment in " + path + "/" + kExperimentFile;
      return false;
    }
  } else if (!write_plan_files(*canonical, planned, error)) {
    return false;
  }
  // A refused resume returns before this point and leaves the directory's own experiment file as
  // it was.
  return write_output_file(*canonical + "/" + kExperimentFile, experiment_text, error);
}

bool run_succeeded(const std::string& sweep_directory, const PlannedRun& run) {
  std::string text;
  RunOutcome outcome;
  // A missing status file, one that does not parse and a recorded failure all give false.
  return read_file(sweep_directory + "/" + run.directory + "/" + kRunStatusFile, &text) &&
         parse_status_file_text(text, &outcome) && outcome.succeeded();
}

bool make_run_directories(const std::string& sweep_directory, const Plan& plan, const std::vector<int>& runs,
                          std::string* error) {
  for (int number : runs) {
    // Run numbers count from 1: run 1 is runs[0]. Each number must lie between 1 and the number of
    // planned runs.
    const PlannedRun& run = plan.runs[static_cast<std::size_t>(number - 1)];
    if (!make_directories(sweep_directory + "/" + run.directory, error)) return false;
  }
  return true;
}

}  // namespace quillon::sweep
