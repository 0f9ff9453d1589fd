// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep directory of an experiment: made new, or, with --resume, found to
// hold earlier runs, and which of the plan's runs are still to do.
//
// Runs are addressed by their definition (sweep_plan.h): a resumed sweep
// reuses every finished run whose definition the new plan holds, wherever it
// lies in the directory, and makes only the others; a larger plan (more
// replications, another value) makes only the runs it adds, a smaller one
// reports on its subset and deletes nothing. A finished run is one whose
// status file says it exited with status 0, names its definition, and holds
// the digests of its result files, which match them; a run with a broken or
// missing result is made again.
#ifndef QUILLON_TOOLS_SWEEP_PLAN_SWEEP_DIRECTORY_H_
#define QUILLON_TOOLS_SWEEP_PLAN_SWEEP_DIRECTORY_H_

#include <string>
#include <vector>

#include "tools/sweep/files/sweep_lock.h"
#include "tools/sweep/plan/experiment_plan.h"

namespace quillon::sweep {

inline constexpr const char* kExperimentFile = "experiment.toml";

// Makes the directory (new or empty), locks it for this sweep, gives every
// planned run its run directory and writes the experiment and its plan into
// it; with `resume`, a non-empty directory must be a sweep directory, whose
// finished runs are reused. *canonical is the directory's absolute name;
// *todo the numbers of the runs still to make, in run order.
bool prepare_sweep_directory(const std::string& path, PlannedExperiment* planned, const std::string& experiment_text,
                             bool resume, DirectoryLock* lock, std::string* canonical, std::vector<int>* todo,
                             std::string* error);

// True when the run has finished with exit status 0 (what resume reuses is
// decided by run_verified, below).
bool run_succeeded(const std::string& sweep_directory, const PlannedRun& run);

// True when the run directory holds a run finished with exit status 0 whose
// result files match the digests of its status (with --keep none: whose
// status holds every figure); *definition is the definition its status names.
bool run_verified(const std::string& run_directory, std::string* definition);

// Makes the run directories of the runs to do.
bool make_run_directories(const std::string& sweep_directory, const Plan& plan, const std::vector<int>& runs,
                          std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_PLAN_SWEEP_DIRECTORY_H_
