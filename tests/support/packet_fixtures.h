// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures for the packet data agent's tests: one agent driven directly on
// real files in a scratch directory, with its parameter section read from
// memory and its log report kept in memory.
//
//   PacketAgentHarness h;
//   h.write_input(rtp_packets({{40, 0}}));
//   h.init();
//   EXPECT_EQ(h.get_SDU(0).size, 32);
#ifndef QUILLON_TESTS_SUPPORT_PACKET_FIXTURES_H_
#define QUILLON_TESTS_SUPPORT_PACKET_FIXTURES_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "packet_data_agent/packet_data_agent.h"
#include "support/e2e.h"

namespace quillon::testing {

// The five setting lines of the agent's section, every value as text.
struct AgentSection {
  std::string input = "input.rtp";
  std::string output = "output.rtp";
  std::string system_type = "UMTS";
  std::string compressed_header = "3";
  std::string agent_header = "1";

  // The settings a run reads from these lines, with the -i / -o overrides.
  PacketDataAgentSettings read(const std::string& infile, const std::string& outfile) const;
};

// A scratch directory that is the current directory while the harness lives
// (the agent appends to "data.txt" there), and one agent working in it.
class PacketAgentHarness {
 public:
  PacketAgentHarness();
  ~PacketAgentHarness();
  PacketAgentHarness(const PacketAgentHarness&) = delete;
  PacketAgentHarness& operator=(const PacketAgentHarness&) = delete;

  // Writes the input RTP stream file "input.rtp".
  void write_input(const std::string& bytes) const { dir.write("input.rtp", bytes); }
  // Runs the agent's init on `section` with the given -i / -o overrides.
  void init(const AgentSection& section = {}, const std::string& infile = "",
            const std::string& outfile = "");
  // get_SDU at `time_ms`; the result lands in last_result.
  SduDescriptor get_SDU(std::int32_t time_ms);
  // The log report's text written since the previous call.
  std::string take_log();

  ScratchDir dir;
  RunFiles files;
  PacketDataAgent agent;
  GetSduResult last_result = SDU_OK;

 private:
  std::string previous_directory_;
  char* log_bytes_ = nullptr;
  std::size_t log_size_bytes_ = 0;
  std::size_t log_taken_bytes_ = 0;
  std::FILE* log_ = nullptr;
};

// Records of the given sizes and timestamps, with the packet bytes of
// rtp_stream (e2e.h).
std::string rtp_packets(const std::vector<std::pair<std::int32_t, std::int32_t>>& size_and_time);
// `count` records of `size_bytes` bytes, all with `timestamp`.
std::string rtp_copies(int count, std::int32_t size_bytes, std::int32_t timestamp);

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_PACKET_FIXTURES_H_
