// SPDX-License-Identifier: GPL-3.0-or-later
// The experiment file: an experiment in TOML, read with toml++, saying what
// the command line says (`quillon-sweep run FILE.toml`):
//
//   parameters = "params.txt"        # the parameter file (required)
//   replications = 20                # generated channels; default 1
//   seed = 1                         # replication i uses seed + i; default 1
//   folder = "/abs"                  # what relative names are relative to (default: this file's folder)
//   keep = "results"                 # or "all", or "none"
//   video = "sent.rtp"               # evaluate every run as H.264 video against it
//   [set]                            # --set KEY=V1,V2: any setting by its key
//   bitrate_kbps = ["64", "128"]     # a list, or a single value
//   [channel]
//   model = "gilbert-elliott"        # "recorded" (default), "uniform", "gilbert-elliott" or "wcdma"
//   ber = [1e-4, 1e-3]               # generated channels
//   mean_burst_bits = [1, 10]        # gilbert-elliott
//   bad_ber = [0.5]                  # gilbert-elliott; default 0.5
//   patterns = ["a.bin"]             # recorded
//   starts = 40                      # or start_step = BYTES, or start_list = "FILE"
//   [statistics]                     # each optional
//   confidence = 0.95                # 0.9, 0.95 or 0.99
//   interval = "t"                   # or "wilson", "bootstrap"
//   resamples = 10000                # bootstrap
//   seed = 1                         # bootstrap
//   speed_kmh = [3, 120]             # wcdma: every link option, '_' for '-' (bearer,
//   power_control = true             #   propagation, ebn0_db, ...); flags true or false
//   [plot]
//   x = "ber"                        # each optional, as --plot x=...,by=...,y=...
//   by = "mean_burst_bits"
//   y = "packet_loss_rate"
//
// File names in the file are relative to the file's own folder, or to the
// absolute `folder = "..."` when the file gives one (the sweep directory's
// copy does, so that it names its files as they were first given).
#ifndef QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_FILE_H_
#define QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_FILE_H_

#include <string>

#include "tools/sweep/plan/experiment.h"

namespace quillon::sweep {

// The experiment file's text for an experiment (what --print-experiment
// writes); reading it back gives the same experiment.
std::string experiment_file_text(const Experiment& experiment);

// Reads an experiment file; its names come back as the file gives them, with
// the folder they are relative to (Experiment::folder). False with *error naming the file and the key at fault.
bool read_experiment_file(const std::string& path, Experiment* experiment, std::string* error);

// True when the name ends in ".toml", which makes it an experiment file
// rather than a parameter file.
bool is_experiment_file_name(const std::string& name);

// The experiment as the sweep directory keeps it: names as given, with the
// absolute folder they are relative to, so that it runs the same from
// anywhere and its tables show the same names. False with *error when the
// folder is gone.
bool recorded_experiment(const Experiment& experiment, Experiment* recorded, std::string* error);

// The experiment as --print-experiment writes it to `file`: every name
// relative to the file's folder, or absolute for standard output ("-").
// False with *error when a file is missing.
bool experiment_for_file(const Experiment& experiment, const std::string& file, Experiment* written,
                         std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_PLAN_EXPERIMENT_FILE_H_
