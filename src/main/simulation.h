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

// What a caller that removes a run's log report and output stream right after
// the run (a sweep that keeps the results only) lets the run do with them
// instead of making files only to be removed, and what the run did. Each is
// left out only where its name would be a new file (nothing of that name is
// there, and its directory is); a name that is taken is opened, and fails, as
// usual, and every check of the names is made as for any run. The run sets
// the two results as it opens the files, so that a caller that shares this
// struct with the run's process sees them also when that process dies.
struct UnkeptOutputs {
  bool log_report_wanted = true;  // false: the log report goes nowhere
  int output_stream_fd = -1;      // >= 0: the output stream is written to this file instead
  bool log_report_left_out = false;
  bool output_stream_diverted = false;  // written to output_stream_fd
};

// Everything one run holds: its files (RunFiles records its inputs and owns
// the stream buffers), the three agents (the radio link agent keeps the spare
// frame records) and the driver's three streams. Nothing of a run outlives its
// Run, so that runs one after another in one process behave as processes do.
class Run {
 public:
  // `unkept` as for run_simulation; null: every output goes to its file.
  explicit Run(const CommandLine& command_line, UnkeptOutputs* unkept = nullptr);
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
  UnkeptOutputs* const unkept_;
  RunFiles files_;  // first member: outlives every stream opened through it
  LossGenerator loss_generator_;
  PacketDataAgent packet_agent_;
  RadioLinkAgent radio_link_;
  std::FILE* parameter_file_ = nullptr;  // owned, as the two below
  std::FILE* log_ = nullptr;
  std::FILE* statistics_ = nullptr;
};

// Runs quillon with argv[0..argc) and returns the exit status: 0 after a
// complete run whose output RTP stream was written out cleanly, -1 after the
// usage text, a fatal error (every open stream written out first) or a
// failed write-out. Never ends the process. `unkept` (when given) as above.
int run_simulation(int argc, const char* const* argv, UnkeptOutputs* unkept = nullptr);

}  // namespace quillon

#endif  // QUILLON_MAIN_SIMULATION_H_
