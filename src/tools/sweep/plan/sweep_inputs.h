// SPDX-License-Identifier: GPL-3.0-or-later
// The files a sweep reads, which no output of the sweep may be: those given
// to `run`, and those a sweep directory records, which every later command
// reads again.
#ifndef QUILLON_TOOLS_SWEEP_PLAN_SWEEP_INPUTS_H_
#define QUILLON_TOOLS_SWEEP_PLAN_SWEEP_INPUTS_H_

#include <string>
#include <utility>
#include <vector>

#include "tools/sweep/plan/experiment.h"
#include "tools/sweep/plan/sweep_plan.h"

namespace quillon::sweep {

// The files a sweep directory's runs read and the files that record the
// sweep (the experiment's own files, as stored).
std::vector<std::string> recorded_inputs(const std::string& directory, const Plan& plan);
// Every file a sweep run reads as given, before its directory is made: the
// experiment file (empty: none), the experiment's files, the simulator
// program (empty: the one linked in) and the conditions' streams and patterns.
std::vector<std::string> given_inputs(const Experiment& experiment,
                                      const std::string& experiment_file, const Plan& plan,
                                      const std::string& quillon);
// Refuses outputs that are inputs or one another, each named by its option
// (an output of empty name is not written).
bool check_sweep_outputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                         const std::vector<std::string>& inputs, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_PLAN_SWEEP_INPUTS_H_
