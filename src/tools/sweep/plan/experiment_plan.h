// SPDX-License-Identifier: GPL-3.0-or-later
// From an experiment to its plan: the grid of conditions, each condition's
// parameter file text, and the runs with their start positions or seeds.
#ifndef QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_PLAN_H_
#define QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_PLAN_H_

#include <string>
#include <vector>

#include "tools/sweep/plan/experiment.h"
#include "tools/sweep/plan/sweep_plan.h"

namespace quillon::sweep {

// A file the experiment reads: what it is to the experiment ("parameters",
// "input", "pattern", "start_list", "video"), its name as given, its digest.
struct InputRecord {
  std::string role;
  std::string name;
  std::string sha256;
};

struct PlannedExperiment {
  Plan plan;
  std::vector<std::string> parameter_texts;  // per condition: its parameter file
  std::vector<InputRecord> inputs;           // each once, in the order first read
};

// The most runs one sweep makes.
inline constexpr std::int64_t kMaxRuns = 10'000'000;

// Plans the experiment, whose file names are taken relative to its folder
// (Experiment::folder, through resolve_name). Conditions come in grid order (the first factor varies slowest),
// runs in condition order and within a condition by replication. False with
// *error when a file cannot be read or a setting does not fit.
bool plan_experiment(const Experiment& experiment, PlannedExperiment* planned, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_PLAN_H_
