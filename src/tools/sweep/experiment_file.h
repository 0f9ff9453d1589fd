// The experiment file: an experiment in TOML, read with toml++, saying what
// the command line says (`quillon-sweep run FILE.toml`):
//
//   parameters = "params.txt"        # the parameter file (required)
//   replications = 20                # generated channels; default 1
//   seed = 1                         # replication i uses seed + i; default 1
//   keep = "results"                 # or "all"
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
//   speed_kmh = [3, 120]             # wcdma: every link option, '_' for '-' (bearer,
//   power_control = true             #   propagation, ebn0_db, ...); flags true or false
//   [plot]
//   x = "ber"                        # each optional, as --plot x=...,by=...,y=...
//   by = "mean_burst_bits"
//   y = "packet_loss_rate"
//
// File names in the file are relative to the file's own directory.
#ifndef QUILLON_TOOLS_SWEEP_EXPERIMENT_FILE_H_
#define QUILLON_TOOLS_SWEEP_EXPERIMENT_FILE_H_

#include <string>

#include "tools/sweep/experiment.h"

namespace quillon::sweep {

// The experiment file's text for an experiment (what --print-experiment
// writes); reading it back gives the same experiment.
std::string experiment_file_text(const Experiment& experiment);

// Reads an experiment file; its file names come back relative to the working
// directory. False with *error naming the file and the key at fault.
bool read_experiment_file(const std::string& path, Experiment* experiment, std::string* error);

// True when the name ends in ".toml", which makes it an experiment file
// rather than a parameter file.
bool is_experiment_file_name(const std::string& name);

// The experiment with every file name made absolute (symbolic links resolved),
// as the sweep directory keeps it. False with *error when a file is missing.
bool absolute_experiment(const Experiment& experiment, Experiment* absolute, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXPERIMENT_FILE_H_
