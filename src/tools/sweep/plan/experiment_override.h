// SPDX-License-Identifier: GPL-3.0-or-later
// An experiment file's values with the command line's in their place: what
// `quillon-sweep run FILE.toml --option ...` runs.
#ifndef QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_OVERRIDE_H_
#define QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_OVERRIDE_H_

#include <functional>
#include <string>

#include "tools/sweep/plan/experiment.h"

namespace quillon::sweep {

// Replaces in *e each value that the command line gave (`given` of its
// option, such as "--ber") with the command line's, from `cli`. A link option
// or a --set key given replaces the file's values of that option or key
// alone; names given on the command line are made absolute, since the file's
// names are relative to the file's folder.
void override_experiment(const std::function<bool(const std::string&)>& given,
                         const Experiment& cli, Experiment* e);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_OVERRIDE_H_
