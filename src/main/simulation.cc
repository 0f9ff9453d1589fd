#include "main/simulation.h"

#include <cstdio>
#include <memory>
#include <numeric>
#include <string>

#include "common/diagnostics.h"
#include "common/parameter_file.h"
#include "common/run_files.h"
#include "loss_generator/loss_generator.h"
#include "main/command_line.h"
#include "packet_data_agent/packet_data_agent.h"
#include "radio_link_agent/radio_link_agent.h"

namespace quillon {

namespace {

const char kName[] = "MAIN";

// Fully-persistent ARQ can loop for ever when the queued frames keep landing
// on hit pattern bytes. During idle passes only the pattern position (at most
// L / gcd(F, L) values for frames of F bytes and a pattern of L bytes) and the
// queue's timing (at most 4 configurations) change, so more idle passes in a
// row than 4 * L / gcd(F, L) repeat a state: the run can never finish.
std::uint64_t idle_pass_limit(std::int64_t pattern_length_bytes, std::int32_t frame_size_bits) {
  const auto length = static_cast<std::uint64_t>(pattern_length_bytes);
  const auto frame_bytes = static_cast<std::uint64_t>(frame_size_bits / 8);
  return 4 * (length / std::gcd(frame_bytes, length));
}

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

int run_simulation(int argc, const char* const* argv) {
  LossGenerator loss_generator;
  PacketDataAgent packet_agent;
  RadioLinkAgent radio_link;

  CommandLine command_line;
  if (!parse_command_line(argc, argv, &command_line)) {
    std::fputs(kUsageText, stderr);
    return -1;
  }

  std::FILE* parameter_file = open_run_input(command_line.parameter_path, "r");
  if (parameter_file == nullptr) {
    fatal_error("!!error in module %s: couldn't open file %s \n", kName,
                command_line.parameter_path);
  }
  // Every line is read here, in the order of the file; each agent's init then
  // checks its section's values in the order of their lines.
  RunParameters parameters = read_run_parameters(parameter_file);
  apply_name_overrides(command_line, &parameters);
  const std::string& log_report_path = parameters.general.log_report_path;
  const std::string& statistics_path = parameters.general.statistics_path;

  std::FILE* log = open_run_output(kName, log_report_path, "w", kLargeStreamBufferBytes);
  if (log == nullptr) {
    fatal_error("!!error in module %s: couldn't open file %s \n", kName, log_report_path);
  }
  log_line(log, "%s: reading simulation parameter settings from file %s\n", kName,
           command_line.parameter_path);
  log_line(log, "%s: writing log report to file %s\n", kName, log_report_path);
  std::FILE* statistics = open_run_output(kName, statistics_path, "w");
  if (statistics == nullptr) {
    fatal_error("!!error in module %s: couldn't open file %s \n", kName, statistics_path);
  }
  log_line(log, "%s: writing final statistics to file %s\n", kName, statistics_path);

  loss_generator.init(parameters.loss_generator, log, command_line.pos_err);
  packet_agent.init(parameters.packet_data_agent, log);
  radio_link.init(parameters.radio_link_agent, log, &packet_agent);

  const bool watch_for_endless_arq = radio_link.acknowledged_mode() && radio_link.fully_persistent();
  const std::uint64_t idle_limit =
      idle_pass_limit(loss_generator.pattern_length(), radio_link.frame_size_bits());
  std::unique_ptr<RadioLinkFrame> frame;
  while (radio_link.get_next_frame(&frame)) {
    const bool hit = loss_generator.apply_errors(frame->size_bits);
    radio_link.receive_frame(std::move(frame), hit);
    if (watch_for_endless_arq && radio_link.consecutive_idle_passes() > idle_limit) {
      fatal_error(
          "!!error in module %s: the frames waiting for retransmission can never pass the error "
          "pattern - fully-persistent ARQ cannot finish the run\n",
          "RADIO-LINK-AGENT");
    }
  }

  loss_generator.write_statistics(statistics);
  packet_agent.write_statistics(statistics);
  radio_link.write_statistics(statistics);

  bool all_written = close_written_file(statistics, statistics_path);
  all_written = close_written_file(log, log_report_path) && all_written;
  std::fclose(parameter_file);
  // The agents go in reverse order of construction; the packet data agent's
  // output stream decides the exit status.
  const bool output_written = packet_agent.close_streams();
  if (!output_written) {
    report_error("!!error in module %s: couldn't write file %s\n", "PACKET-DATA-AGENT",
                 packet_agent.output_path());
  }
  return output_written && all_written ? 0 : -1;
}

}  // namespace quillon
