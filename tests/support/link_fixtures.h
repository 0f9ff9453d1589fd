// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures for the radio link agent's tests: a real packet data agent over
// small RTP stream files in a scratch directory, a radio link agent configured
// from a parameter section, and readers for the log report and the output.
//
//   LinkBench bench({{108, 0}}, LinkSettings{});   // one SDU of 100 bytes at 0 ms
//   auto frame = bench.send();                      // get_next_frame, must yield a frame
//   bench.receive(std::move(frame), /*hit=*/false);
//   EXPECT_EQ(bench.link_log(), "...");
#ifndef QUILLON_TESTS_SUPPORT_LINK_FIXTURES_H_
#define QUILLON_TESTS_SUPPORT_LINK_FIXTURES_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packet_data_agent/packet_data_agent.h"
#include "radio_link_agent/radio_link_agent.h"
#include "support/e2e.h"

namespace quillon::testing {

// The pattern length the bench tells the radio link agent: long enough that
// its fully-persistent ARQ watchdog never fires in a test of a few frames.
constexpr std::int64_t kBenchPatternLengthBytes = 1'000'000;

// The radio link agent's setting lines, values as text.
struct LinkSettings {
  std::string bitrate = "32";  // with 320-bit frames: tti 10 ms, 38 bytes of room
  std::string frame_size = "320";
  std::string header = "2";
  std::string acknowledged = "n";
  std::string fully_persistent = "n";
  std::optional<std::string> max_retransmissions = "3";  // nothing: line left out

  // The settings a run reads from these lines.
  RadioLinkAgentSettings read() const;
};

// The radio link agent's state as its tests read it (a friend of the agent).
class RadioLinkAgentProbe {
 public:
  explicit RadioLinkAgentProbe(const RadioLinkAgent& link) : link_(link) {}

  bool acknowledged_mode() const { return link_.config_.acknowledged_mode; }
  bool fully_persistent() const { return link_.config_.fully_persistent; }
  std::int32_t tti_ms() const { return link_.config_.tti_ms; }
  std::int32_t current_time_ms() const { return link_.sender_.current_time_ms(); }
  std::int32_t sdu_count() const { return link_.sdu_table_.count_; }
  std::int32_t rtx_count() const { return link_.retransmission_queue_.count(); }
  LinkCounts counts() const { return link_.counts(); }
  const SduEntry& sdu_entry(std::int32_t index) const { return link_.sdu_table_.entries_[index]; }
  // Passes in a row whose frame changed nothing but the pattern position and
  // the queue's timing: a retransmission that arrived with errors, or a dummy
  // frame sent because the input is exhausted, the SDU table is full or the
  // next record can never be read.
  std::uint64_t consecutive_idle_passes() const {
    return link_.endless_arq_watch_.consecutive_idle_passes();
  }

 private:
  const RadioLinkAgent& link_;
};

// A packet data agent (UMTS, compressed header 3, agent header 1 unless told
// otherwise, so an SDU is the packet size - 8 bytes) over `packets`, and a
// radio link agent initialised with `settings`, both logging to log.txt.
class LinkBench {
 public:
  LinkBench(const std::vector<RecordSpec>& packets, const LinkSettings& settings,
            const std::string& system_type = "UMTS");
  ~LinkBench();
  LinkBench(const LinkBench&) = delete;
  LinkBench& operator=(const LinkBench&) = delete;

  // get_next_frame; fails the test if it yields no frame.
  std::unique_ptr<RadioLinkFrame> send();
  // get_next_frame as it is.
  bool try_send(std::unique_ptr<RadioLinkFrame>* frame) { return link.get_next_frame(frame); }
  void receive(std::unique_ptr<RadioLinkFrame> frame, bool hit) {
    link.receive_frame(std::move(frame), hit);
  }
  // One frame sent and received.
  void pass(bool hit) { receive(send(), hit); }

  // The radio link agent's state.
  RadioLinkAgentProbe link_state() const { return RadioLinkAgentProbe(link); }

  // The radio link agent's log lines written since the last call.
  std::string link_log();
  // The output RTP stream as (size, timestamp) pairs; closes the streams.
  std::vector<std::pair<std::int32_t, std::int32_t>> delivered();

  ScratchDir dir;
  RunFiles files;
  PacketDataAgent packets;
  RadioLinkAgent link;

 private:
  std::FILE* log_ = nullptr;
  std::size_t log_read_bytes_ = 0;
};

// Runs the body with the current directory set to `dir` (data.txt lands there).
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& dir);
  ~ScopedDirectory();
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_LINK_FIXTURES_H_
