// The sweep directory of an experiment: made new, or, with --resume, found to
// hold the same experiment, and which of its runs are still to do.
//
// Two experiments are the same when they plan the same runs: the same
// conditions.csv, plan.csv and condition parameter files. How they report
// (the plot, --keep) may differ; experiment.toml is then rewritten.
#ifndef QUILLON_TOOLS_SWEEP_SWEEP_DIRECTORY_H_
#define QUILLON_TOOLS_SWEEP_SWEEP_DIRECTORY_H_

#include <string>
#include <vector>

#include "tools/sweep/experiment_plan.h"

namespace quillon::sweep {

inline constexpr const char* kExperimentFile = "experiment.toml";

// Makes the directory (new or empty) and writes the experiment and its plan
// into it; with `resume`, a non-empty directory must hold the same plan.
// *canonical is the directory's absolute name; *fresh (when given) says
// whether the directory was new or empty, so that no run of it has finished.
bool prepare_sweep_directory(const std::string& path, const PlannedExperiment& planned,
                             const std::string& experiment_text, bool resume, std::string* canonical,
                             std::string* error, bool* fresh = nullptr);

// True when the run has finished with exit status 0 (a run without a status,
// or one that failed, is run again on resume).
bool run_succeeded(const std::string& sweep_directory, const PlannedRun& run);

// Makes the run directories of the runs to do.
bool make_run_directories(const std::string& sweep_directory, const Plan& plan, const std::vector<int>& runs,
                          std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_SWEEP_DIRECTORY_H_
