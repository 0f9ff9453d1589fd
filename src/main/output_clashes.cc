// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/output_clashes.h"

#include <vector>

#include "common/diagnostics.h"
#include "common/run_files.h"
#include "common/same_file.h"
#include "common/summary_file.h"

namespace quillon {

// Gathers the names that are not empty into an input list and an output list, compares every
// output with every input, and only then compares the outputs in pairs. The order in which names
// enter the lists decides which clash is reported, because fatal_error ends the run at the first
// one found.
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
      // Character devices get no exception here, unlike in the pair check below: a device that is
      // both read and written still ends the run.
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
