// SPDX-License-Identifier: GPL-3.0-or-later
// One simulation run from the command line to the exit status.
#ifndef QUILLON_MAIN_SIMULATION_H_
#define QUILLON_MAIN_SIMULATION_H_

#include <cstdio>
#include <memory>
#include <string>

#include "common/parameter_file.h"
#include "common/run_files.h"
#include "common/summary_file.h"
#include "loss_generator/loss_generator.h"
#include "main/command_line.h"
#include "packet_data_agent/packet_data_agent.h"
#include "quillon/simulation.h"
#include "radio_link_agent/radio_link_agent.h"

namespace quillon {

// Everything one run holds: its files (RunFiles records its inputs and owns
// the stream buffers), the three agents (the radio link agent keeps the spare
// frame records) and the driver's three streams. Nothing of a run outlives its
// Run, so that runs one after another in one process behave as processes do.
class Run {
 public:
  // Every output is opened through `opener` (not owned); null: every output
  // to the file of its name.
  explicit Run(const CommandLine& command_line, OutputOpener* opener = nullptr);
  ~Run();  // closes the driver's streams still open; the agents close theirs
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The run from opening the parameter file to closing the output stream.
  // Returns the exit status of a complete run: 0 when its outputs were
  // written out cleanly, -1 otherwise. A fatal error writes its line and
  // throws RunFailure.
  int execute();

 private:
  RunParameters read_parameters();
  void open_log_and_statistics(const GeneralSettings& general);
  void simulate();
  bool close_driver_files(const GeneralSettings& general);

  const CommandLine command_line_;
  RunFiles files_;  // first member: outlives every stream opened through it
  LossGenerator loss_generator_;
  PacketDataAgent packet_agent_;
  RadioLinkAgent radio_link_;
  std::FILE* parameter_file_ = nullptr;  // owned, as the two below
  std::FILE* log_ = nullptr;
  std::FILE* statistics_ = nullptr;
};

}  // namespace quillon

#endif  // QUILLON_MAIN_SIMULATION_H_
