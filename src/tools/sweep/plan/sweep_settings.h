// SPDX-License-Identifier: GPL-3.0-or-later
// What the sweep asks of a parameter file beyond reading it (the reading, the
// keys and the edits are the parameter file module's, common/parameter_file.h):
// which keys --set may change, and whether the names a run writes stay in its
// own directory.
#ifndef QUILLON_TOOLS_SWEEP_PLAN_SWEEP_SETTINGS_H_
#define QUILLON_TOOLS_SWEEP_PLAN_SWEEP_SETTINGS_H_

#include <string>

#include "quillon/parameter_file.h"

namespace quillon::sweep {

// Reads the parameter file's text. False with *error when it cannot be read.
bool read_parameter_text(const std::string& parameter_path, std::string* text, std::string* error);

// Empty when --set may change `key`; else why not: an unknown key, or one that
// the sweep sets itself for every run (the file names, the pattern, the start
// position). The input stream is settable: every run takes it with -i.
std::string check_settable_key(const std::string& key);

// Checks that a name written by every run into its working directory (the log
// report, the statistics file) stays inside that directory: relative, without
// "..". Returns an error message, or an empty string when the name is fine.
std::string check_run_local_name(const std::string& what, const std::string& name);

// Checks the files a run of the parameters writes in its directory: the log
// report and the statistics file stay inside it (check_run_local_name), an
// output stream is named, and none of them is, once resolved, one of the
// sweep's own files of a run directory (sweep-status and the rest). Every
// condition is checked so before any run: by `run` as it plans (again on
// --resume) and by `job` as it reads its condition's file. Returns an error
// message naming the setting, or an empty string.
std::string check_run_files(const RunParameters& parameters);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_PLAN_SWEEP_SETTINGS_H_
