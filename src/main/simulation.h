// One simulation run from the command line to the exit status.
#ifndef QUILLON_MAIN_SIMULATION_H_
#define QUILLON_MAIN_SIMULATION_H_

#include <cstdio>
#include <memory>
#include <string>

#include "common/parameter_file.h"
#include "common/run_files.h"
#include "loss_generator/loss_generator.h"
#include "main/command_line.h"
#include "packet_data_agent/packet_data_agent.h"
#include "radio_link_agent/radio_link_agent.h"

namespace quillon {

// Everything one run holds: its files (RunFiles records its inputs and owns
// the stream buffers), the three agents (the radio link agent keeps the spare
// frame records) and the driver's three streams. Nothing of a run outlives its
// Run, so that runs one after another in one process behave as processes do.
class Run {
 public:
  // `log_report_wanted` as for run_simulation.
  explicit Run(const CommandLine& command_line, bool log_report_wanted = true)
      : command_line_(command_line), log_report_wanted_(log_report_wanted) {}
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
  const bool log_report_wanted_;
  RunFiles files_;  // first member: outlives every stream opened through it
  LossGenerator loss_generator_;
  PacketDataAgent packet_agent_;
  RadioLinkAgent radio_link_;
  std::FILE* parameter_file_ = nullptr;  // owned, as the two below
  std::FILE* log_ = nullptr;
  std::unique_ptr<char[]> unwanted_log_buffer_;  // the buffer of a log report that goes nowhere
  std::FILE* statistics_ = nullptr;
};

// Runs quillon with argv[0..argc) and returns the exit status: 0 after a
// complete run whose output RTP stream was written out cleanly, -1 after the
// usage text, a fatal error (every open stream written out first) or a
// failed write-out. Never ends the process.
//
// `log_report_wanted` false is for a caller that removes the log report right
// after the run (a sweep that keeps the results only): the log report then
// goes nowhere instead of into a file made only to be removed, provided its
// name would be a new file (nothing of that name is there, and its directory
// is). A name that is taken is opened, and fails, as usual; every check of
// the names is made as for any run.
int run_simulation(int argc, const char* const* argv, bool log_report_wanted = true);

}  // namespace quillon

#endif  // QUILLON_MAIN_SIMULATION_H_
