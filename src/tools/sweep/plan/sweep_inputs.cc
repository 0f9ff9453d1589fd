// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/sweep_inputs.h"

#include "tools/common/same_file.h"
#include "tools/sweep/plan/experiment_file.h"
#include "tools/sweep/plan/sweep_directory.h"

namespace quillon::sweep {

// Gathers the names of the files a sweep depends on and refuses an output that would overwrite one
// of them. One list is built from what a sweep directory has stored, the other from the experiment
// as given, with names in the experiment going through resolve_name. Either list can then be
// handed to check_sweep_outputs, which tests every named output against it before it compares the
// outputs with one another.
std::vector<std::string> recorded_inputs(const std::string& directory, const Plan& plan) {
  std::vector<std::string> inputs = {directory + "/" + kPlanFile, directory + "/" + kConditionsFile,
                                     directory + "/" + kExperimentFile};
  Experiment stored;
  std::string error;
  // An experiment copy that cannot be read is no failure here: its error is dropped and the list
  // holds just the recording files and what the plan's conditions name.
  if (read_experiment_file(directory + "/" + kExperimentFile, &stored, &error)) {
    for (const std::string* name : {&stored.parameter_file, &stored.start_list, &stored.video}) {
      inputs.push_back(resolve_name(stored, *name));
    }
    for (const auto& pattern : stored.patterns) inputs.push_back(resolve_name(stored, pattern));
    for (const auto& [input, sent] : stored.video_pairs)
      inputs.push_back(resolve_name(stored, sent));
  }
  // A condition's parameter file is kept relative to the sweep directory and needs the prefix; its
  // streams are stored absolute and go in as they are.
  for (const auto& condition : plan.conditions) {
    inputs.insert(inputs.end(), {condition.input, condition.pattern, condition.video,
                                 directory + "/" + condition.parameter_file});
  }
  return inputs;
}

std::vector<std::string> given_inputs(const Experiment& e, const std::string& experiment_file,
                                      const Plan& plan, const std::string& quillon) {
  std::vector<std::string> inputs = {experiment_file, resolve_name(e, e.parameter_file),
                                     resolve_name(e, e.start_list), resolve_name(e, e.video),
                                     quillon};
  for (const auto& pattern : e.patterns) inputs.push_back(resolve_name(e, pattern));
  for (const auto& [input, sent] : e.video_pairs) inputs.push_back(resolve_name(e, sent));
  // The conditions' parameter files are left out, as they belong to a directory that is yet to be
  // made.
  for (const auto& condition : plan.conditions)
    inputs.insert(inputs.end(), {condition.input, condition.pattern});
  return inputs;
}

bool check_sweep_outputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                         const std::vector<std::string>& inputs, std::string* error) {
  std::vector<std::string> names;
  for (const auto& [option, name] : outputs) {
    if (name.empty()) continue;
    if (!tools::check_output_is_no_input(name, inputs, error)) {
      *error = option + ": " + *error;
      return false;
    }
    names.push_back(name);
  }
  // The input list is empty because the loop has already held each name against the inputs.
  return tools::check_outputs(names, {}, error);
}

}  // namespace quillon::sweep
