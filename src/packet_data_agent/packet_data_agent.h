// SPDX-License-Identifier: GPL-3.0-or-later
// The packet data agent: takes RTP packets from the input stream file when the
// clock has reached their timestamps, hands them to the radio link agent as
// SDUs, and delivers (writes to the output stream file) or discards them when
// the radio link is done with them, in the order they were handed out.
#ifndef QUILLON_PACKET_DATA_AGENT_PACKET_DATA_AGENT_H_
#define QUILLON_PACKET_DATA_AGENT_PACKET_DATA_AGENT_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/parameter_file.h"
#include "common/rtp_stream_file.h"
#include "common/run_files.h"
#include "common/summary_file.h"
#include "packet_data_agent/sdu_source.h"

namespace quillon {

namespace testing {
class PacketDataAgentProbe;
}  // namespace testing

constexpr std::int32_t PACKET_BUFFER_SIZE = 20;
constexpr double CDMA2000_SIZE_FACTOR = 1.02;

// The packets completed so far, delivered or lost, and the bits delivered.
struct DeliveryCounts {
  std::int64_t packets_total = 0;
  std::int64_t packets_lost = 0;
  std::int64_t bits_with_rtp_header = 0;
  std::int64_t bits_without_rtp_header = 0;
};

// The packet side of the radio link: its SduSource for the sender and its
// SduSink for the receiver.
class PacketDataAgent final : public SduSource, public SduSink {
 public:
  PacketDataAgent() = default;
  PacketDataAgent(const PacketDataAgent&) = delete;
  PacketDataAgent& operator=(const PacketDataAgent&) = delete;
  ~PacketDataAgent();  // closes the streams if close_streams was not called

  // Takes the agent's five settings (the -i and -o overrides already in
  // place), checking each in turn: opens the input (measured before the
  // output is opened, so a bad input creates no output file), then the
  // output. `log` must stay open while the agent is used. Every failure ends
  // the run. Both streams are opened through `files`.
  void init(const PacketDataAgentSettings& settings, RunFiles& files, std::FILE* log);

  // Takes the next input packet if it is due at `current_time_ms`.
  GetSduResult get_SDU(std::int32_t current_time_ms, SduDescriptor* descriptor) override;

  // True when the last get_SDU found the next record not yet due and its size
  // larger than the bytes left in the input after its header: once due, its
  // reading can only fail.
  bool waiting_sdu_unreadable() const override { return waiting_record_unreadable_; }
  // Ends the run with the error that the reading of that record gives when due.
  [[noreturn]] void fail_on_waiting_sdu() const override;

  // Complete the oldest SDU handed out; any other descriptor ends the run.
  void deliver_SDU(std::int32_t current_time_ms, const SduDescriptor& descriptor) override;
  void discard_SDU(std::int32_t current_time_ms, const SduDescriptor& descriptor) override;

  // Writes the statistics block and appends the loss rate to the summary file.
  void write_statistics(std::FILE* statistics, SummaryFile& summary);
  // Packets lost among those completed; 0 when none was.
  double loss_rate() const;

  // Closes the input, then the output. Returns true when the output was
  // written out and closed cleanly.
  bool close_streams();

  // SDU size of a held packet before the CDMA-2000 scaling and the agent header:
  // the compressed header plus the data part, which counts as 0 for a packet of
  // RTP_HEADER_SIZE bytes or fewer (reported on standard error, not fatal).
  // 64-bit, so that the sizes built on it cannot wrap.
  std::int64_t sdu_size_for_packet(const RtpRecord& slot) const;

  const std::string& output_path() const { return settings_.output_path; }
  const DeliveryCounts& counts() const { return counts_; }

 private:
  // Reads the ring below; tests only.
  friend class testing::PacketDataAgentProbe;

  void complete_oldest();
  bool ring_invariant_holds() const {
    return packet_count_ >= 0 && packet_count_ <= PACKET_BUFFER_SIZE &&
           write_index_ == (read_index_ + packet_count_) % PACKET_BUFFER_SIZE;
  }
  [[noreturn]] void fail_data_unreadable(std::int32_t size_bytes) const;

  const char* const name_ = "PACKET-DATA-AGENT";
  std::FILE* log_ = nullptr;           // not owned
  PacketDataAgentSettings settings_;   // as init checked them
  bool cdma2000_ = false;              // the system type is "CDMA-2000"
  std::FILE* input_ = nullptr;         // owned
  std::int64_t input_size_bytes_ = 0;  // measured when it was opened
  bool waiting_record_unreadable_ = false;
  std::int32_t waiting_record_size_ = 0;  // its size field, while it waits
  std::FILE* output_ = nullptr;           // owned
  // Ring of held packets: slots read_index_ .. read_index_ + packet_count_ - 1
  // (wrapping); invariant (ring_invariant_holds): 0 <= packet_count_ <=
  // PACKET_BUFFER_SIZE and write_index_ == (read_index_ + packet_count_) % PACKET_BUFFER_SIZE.
  RtpRecord slots_[PACKET_BUFFER_SIZE];
  std::int32_t read_index_ = 0;
  std::int32_t write_index_ = 0;
  std::int32_t packet_count_ = 0;
  DeliveryCounts counts_;
  std::int32_t last_event_time_ms_ = 0;  // when the last packet was completed
};

}  // namespace quillon

#endif  // QUILLON_PACKET_DATA_AGENT_PACKET_DATA_AGENT_H_
