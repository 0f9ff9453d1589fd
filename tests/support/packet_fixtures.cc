// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/packet_fixtures.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "main/command_line.h"

namespace quillon::testing {

// Runs one packet data agent on files in a scratch directory, with its settings parsed from text
// and its log kept in memory. The name overrides are applied after the parameter file is read, and
// init hands the result to the agent. The harness changes the current directory of the whole
// process while it lives, so harnesses that overlap must end in reverse order.
PacketDataAgentSettings AgentSection::read(const std::string& infile,
                                           const std::string& outfile) const {
  ParameterFile file;
  file.input = input;
  file.output = output;
  file.system_type = system_type;
  file.compressed_header = compressed_header;
  file.agent_header = agent_header;
  RunParameters parameters = file.read();
  CommandLine overrides;
  overrides.infile = infile;
  overrides.outfile = outfile;
  apply_name_overrides(overrides, &parameters);
  return parameters.packet_data_agent;
}

PacketAgentHarness::PacketAgentHarness() {
  // With a null buffer and size 0, glibc allocates the string itself, hence the free below.
  char* current = ::getcwd(nullptr, 0);
  if (current == nullptr) throw std::runtime_error("getcwd failed");
  previous_directory_ = current;
  std::free(current);
  if (::chdir(dir.path().c_str()) != 0) throw std::runtime_error("chdir failed");
  // The stream updates the pointer and the size only on a flush or close, and may move the buffer
  // as it grows.
  log_ = ::open_memstream(&log_bytes_, &log_size_bytes_);
  if (log_ == nullptr) throw std::runtime_error("open_memstream failed");
}

PacketAgentHarness::~PacketAgentHarness() {
  agent.close_streams();
  // fclose may still update log_bytes_, and the buffer is the caller's to free only after it.
  std::fclose(log_);
  std::free(log_bytes_);
  if (::chdir(previous_directory_.c_str()) != 0) std::abort();
}

void PacketAgentHarness::init(const AgentSection& section, const std::string& infile,
                              const std::string& outfile) {
  agent.init(section.read(infile, outfile), files, log_);
}

SduDescriptor PacketAgentHarness::get_SDU(std::int32_t time_ms) {
  SduDescriptor descriptor{INT_MIN, INT_MIN};  // shows a field left unset
  last_result = agent.get_SDU(time_ms, &descriptor);
  return descriptor;
}

std::string PacketAgentHarness::take_log() {
  // Without the flush the pointer and size would be stale. With 120 bytes taken of 300, the call
  // returns the last 180.
  std::fflush(log_);
  std::string fresh(log_bytes_ + log_taken_bytes_, log_size_bytes_ - log_taken_bytes_);
  log_taken_bytes_ = log_size_bytes_;
  return fresh;
}

std::string rtp_packets(const std::vector<std::pair<std::int32_t, std::int32_t>>& size_and_time) {
  std::vector<RecordSpec> records;
  for (const auto& [size, timestamp] : size_and_time) records.push_back({size, timestamp, ""});
  return rtp_stream(records);
}

std::string rtp_copies(int count, std::int32_t size_bytes, std::int32_t timestamp) {
  // The parentheses choose the vector's count-and-value constructor: a count of 3 gives three
  // equal pairs.
  return rtp_packets(std::vector<std::pair<std::int32_t, std::int32_t>>(
      static_cast<std::size_t>(count), {size_bytes, timestamp}));
}

}  // namespace quillon::testing
