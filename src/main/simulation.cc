// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/simulation.h"

#include <memory>

#include "common/agent_input.h"
#include "common/diagnostics.h"
#include "main/console_report.h"
#include "main/log_size_check.h"
#include "main/output_clashes.h"

namespace quillon {

namespace {

const char kName[] = "MAIN";
// The largest parameter file read whole before it is scanned (one is about
// 1.2 kB); a larger one is scanned from its stream, read only as far as the
// scan goes.
constexpr std::size_t kSmallParameterFileBytes = 64 << 10;

// Closes a stream of the driver; a failure to write it out is reported and
// turns the exit status into -1.
bool close_written_file(std::FILE* file, const std::string& path) {
  const bool written = std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  report_error("!!error in module %s: couldn't write file %s\n", kName, path);
  return false;
}

}  // namespace

Run::Run(const CommandLine& command_line, OutputOpener* opener)
    : command_line_(command_line), files_(opener) {}

Run::~Run() {
  for (std::FILE* file : {statistics_, log_, parameter_file_}) {
    if (file != nullptr) std::fclose(file);
  }
}

int Run::execute() {
  const RunParameters parameters = read_parameters();
  check_output_clashes(command_line_.parameter_path, parameters);
  check_log_report_fits(parameters, files_.keeps(RunOutput::kLogReport));
  open_log_and_statistics(parameters.general);
  loss_generator_.init(parameters.loss_generator, files_, log_, command_line_.pos_err);
  packet_agent_.init(parameters.packet_data_agent, files_, log_);
  radio_link_.init(parameters.radio_link_agent, log_, &packet_agent_, &packet_agent_,
                   loss_generator_.pattern_length());
  simulate();

  {
    SummaryFile summary;
    loss_generator_.write_statistics(statistics_, summary);
    packet_agent_.write_statistics(statistics_, summary);
    print_console_report(stdout, packet_agent_);
    radio_link_.write_statistics(statistics_, summary);
  }

  const bool all_written = close_driver_files(parameters.general);
  // The agents go in reverse order of construction; the packet data agent's
  // output stream decides the exit status.
  const bool output_written = packet_agent_.close_streams();
  if (!output_written) {
    report_error("!!error in module %s: couldn't write file %s\n", "PACKET-DATA-AGENT",
                 packet_agent_.output_path());
  }
  return output_written && all_written ? 0 : -1;
}

RunParameters Run::read_parameters() {
  parameter_file_ = files_.open_input(command_line_.parameter_path, "r");
  if (parameter_file_ == nullptr) {
    fatal_error("!!error in module %s: couldn't open file %s \n", kName,
                command_line_.parameter_path);
  }
  // Every line is read here, in the order of the file; each agent's init then
  // checks its section's values in the order of their lines. A file of
  // ordinary size is read in one go and scanned in memory, which scans as
  // the stream does and costs a fraction of a character at a time.
  std::string text;
  RunParameters parameters = files_.read_small_input(parameter_file_, kSmallParameterFileBytes, &text)
                                 ? read_run_parameters(std::string_view(text))
                                 : read_run_parameters(parameter_file_);
  apply_name_overrides(command_line_, &parameters);
  return parameters;
}

void Run::open_log_and_statistics(const GeneralSettings& general) {
  log_ = open_run_output(files_, kName, RunOutput::kLogReport, general.log_report_path, "w",
                         kLargeStreamBufferBytes);
  if (log_ == nullptr) {
    fatal_error("!!error in module %s: couldn't open file %s \n", kName, general.log_report_path);
  }
  log_line(log_, "%s: reading simulation parameter settings from file %s\n", kName,
           command_line_.parameter_path);
  log_line(log_, "%s: writing log report to file %s\n", kName, general.log_report_path);
  statistics_ =
      open_run_output(files_, kName, RunOutput::kStatistics, general.statistics_path, "w");
  if (statistics_ == nullptr) {
    fatal_error("!!error in module %s: couldn't open file %s \n", kName, general.statistics_path);
  }
  log_line(log_, "%s: writing final statistics to file %s\n", kName, general.statistics_path);
}

void Run::simulate() {
  std::unique_ptr<RadioLinkFrame> frame;
  while (radio_link_.get_next_frame(&frame)) {
    const bool hit = loss_generator_.apply_errors(frame->size_bits);
    radio_link_.receive_frame(std::move(frame), hit);
  }
}

bool Run::close_driver_files(const GeneralSettings& general) {
  bool all_written = close_written_file(statistics_, general.statistics_path);
  statistics_ = nullptr;
  all_written = close_written_file(log_, general.log_report_path) && all_written;
  log_ = nullptr;
  std::fclose(parameter_file_);
  parameter_file_ = nullptr;
  return all_written;
}

int run_simulation(int argc, const char* const* argv, OutputOpener* opener) {
  if (const std::optional<std::string> text = informational_text(argc, argv)) {
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  CommandLine command_line;
  if (!parse_command_line(argc, argv, &command_line)) {
    std::fputs(kUsageText, stderr);
    return -1;
  }
  try {
    Run run(command_line, opener);
    return run.execute();
  } catch (const RunFailure&) {
    // The run's own files are closed by now, with every byte written to them.
    std::fflush(nullptr);
    return -1;
  }
}

}  // namespace quillon
