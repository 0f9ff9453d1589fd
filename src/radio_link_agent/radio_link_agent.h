// The radio link agent: keeps the simulation clock, cuts SDUs into fixed-size
// radio link frames (one per transmission time interval, with dummy frames and
// stuffing when no data is due), and at the receiving side counts each SDU's
// bytes back together, retransmitting erroneous frames in acknowledged mode.
#ifndef QUILLON_RADIO_LINK_AGENT_RADIO_LINK_AGENT_H_
#define QUILLON_RADIO_LINK_AGENT_RADIO_LINK_AGENT_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/parameter_file.h"
#include "common/run_files.h"
#include "packet_data_agent/packet_data_agent.h"

namespace quillon {

constexpr std::int32_t SDU_BUFFER_SIZE = 20;
constexpr std::int32_t RETRANSMIT_BUFFER_SIZE = 200;
constexpr std::int32_t MAX_SEGMENTS_PER_FRAME = 20;

// The frames sent so far, of them the retransmissions and dummy frames, and
// the data bits that arrived in error-free frames.
struct LinkCounts {
  std::int64_t frames_sent = 0;
  std::int64_t retransmissions = 0;
  std::int64_t dummy_frames = 0;
  std::int64_t correct_data_bits = 0;
};

enum FrameType : std::int32_t {
  FRAME_DATA = 0,            // new frame carrying SDU segments
  FRAME_RETRANSMISSION = 1,  // queued after arriving with errors; keeps this type when resent
  FRAME_DUMMY = 2,           // sent when there is nothing to send; no segments
};

// One piece of one SDU inside a frame. Frames carry no SDU bytes.
struct FrameSegment {
  std::int32_t sdu_index = 0;  // entry of the SDU table
  std::int32_t bytes = 0;      // that SDU's bytes carried in this frame
};

struct RadioLinkFrame {
  std::int32_t id = 0;         // next_frame_id at creation; kept when resent
  std::int32_t size_bits = 0;  // bits on the channel: frame_size_bits for every full frame
  std::int32_t type = FRAME_DATA;  // a FrameType; held as an integer as received
  std::int32_t segment_count = 0;  // entries of `segments` in use
  FrameSegment segments[MAX_SEGMENTS_PER_FRAME];
  std::int32_t retransmission_count = 0;  // raised each time the frame is resent
};

// One SDU held by the agent from filing until it is reported complete.
struct SduEntry {
  SduDescriptor descriptor{0, 0};     // filled in place by get_SDU; a free entry is all 0
  std::int32_t bytes_unsent = 0;      // not yet placed in a frame
  std::int32_t bytes_received = 0;    // accounted for at the receiving side
  std::int32_t bytes_received_ok = 0; // of those, arrived in error-free frames
};

struct RetransmissionEntry {
  std::unique_ptr<RadioLinkFrame> frame;  // owned while queued; empty slot: none
  std::int32_t due_time = 0;              // ms from which it may be resent
};

// The most idle passes in a row (hit retransmissions and waiting dummy
// frames) that fully-persistent ARQ makes with frames of `frame_size_bits`
// over a pattern of `pattern_length_bytes` bytes before the run is known to
// never finish: one more ends the run.
std::uint64_t endless_arq_idle_pass_limit(std::int32_t frame_size_bits, std::int64_t pattern_length_bytes);

class RadioLinkAgent {
 public:
  RadioLinkAgent() { spare_frames_.reserve(RETRANSMIT_BUFFER_SIZE + 1); }
  RadioLinkAgent(const RadioLinkAgent&) = delete;
  RadioLinkAgent& operator=(const RadioLinkAgent&) = delete;

  // Takes the agent's settings and checks each value in the order of its
  // lines. `log` and `packet_agent` are not owned and must outlive the
  // agent's use. Every invalid value ends the run.
  // In acknowledged mode with fully-persistent ARQ, the agent ends the run
  // once its queued frames can never pass the pattern of
  // `pattern_length_bytes` bytes (more idle passes in a row than the states
  // the pattern and the queue can take).
  void init(const RadioLinkAgentSettings& settings, std::FILE* log, PacketDataAgent* packet_agent,
            std::int64_t pattern_length_bytes);

  // Builds the frame of the next transmission time interval and advances the
  // clock by tti_ms. Returns false, and leaves *frame alone, when the input is
  // exhausted with no SDU pending and nothing left to retransmit.
  bool get_next_frame(std::unique_ptr<RadioLinkFrame>* frame);

  // Takes over the frame just sent and the loss generator's verdict.
  void receive_frame(std::unique_ptr<RadioLinkFrame> frame, bool hit);

  // Writes the statistics block and appends the simulation time to the summary
  // file.
  void write_statistics(std::FILE* statistics, SummaryFile& summary);

  // Passes in a row whose frame changed nothing but the pattern position and
  // the queue's timing: a retransmission that arrived with errors, or a dummy
  // frame sent because the input is exhausted, the SDU table is full or the
  // next record can never be read.
  std::uint64_t consecutive_idle_passes() const { return consecutive_idle_passes_; }

  bool acknowledged_mode() const { return acknowledged_mode_; }
  bool fully_persistent() const { return fully_persistent_; }
  std::int32_t frame_size_bits() const { return settings_.frame_size_bits; }
  std::int32_t tti_ms() const { return tti_ms_; }
  std::int32_t current_time_ms() const { return current_time_ms_; }
  std::int32_t sdu_count() const { return sdu_count_; }
  std::int32_t rtx_count() const { return rtx_count_; }
  const LinkCounts& counts() const { return counts_; }
  const SduEntry& sdu_entry(std::int32_t index) const { return sdu_table_[index]; }

 private:
  enum class Accounting { kErrorFree, kErroneous, kGivenUp };

  GetSduResult request_sdu();
  bool send_dummy_frame(std::unique_ptr<RadioLinkFrame>* frame, bool idle);
  bool send_data_frame(std::unique_ptr<RadioLinkFrame>* frame);
  void configure_bearer();
  void configure_mode();
  void count_idle_pass(bool idle);

  // A record is made and released in every interval: released records wait
  // in spare_frames_ for the next frame rather than going back to the heap.
  std::unique_ptr<RadioLinkFrame> new_frame(FrameType type);
  void release_frame(std::unique_ptr<RadioLinkFrame> frame);
  void advance_clock();
  void check_clock_can_advance() const;

  void receive_unacknowledged(const RadioLinkFrame& frame, bool hit);
  // Moves the frame into the retransmission queue, or leaves it in `frame`.
  void receive_acknowledged(std::unique_ptr<RadioLinkFrame>& frame, bool hit);
  void check_order(const RadioLinkFrame& frame, const char* error_format);
  void account_segments(const RadioLinkFrame& frame, Accounting variant);
  void report_completed_sdus();
  void queue_for_retransmission(std::unique_ptr<RadioLinkFrame> frame);

  const char* const name_ = "RADIO-LINK-AGENT";
  std::FILE* log_ = nullptr;                   // not owned
  PacketDataAgent* packet_agent_ = nullptr;    // not owned

  // SDU table ring. Entries are filed at insert_index_ and segmented at
  // segment_index_; the sdu_count_ entries before insert_index_ are held, the
  // oldest first, and are reported to the packet data agent in that order.
  // Invariant: pending_sdus_ is 0 or 1, the number of entries between
  // segment_index_ and insert_index_.
  SduEntry sdu_table_[SDU_BUFFER_SIZE];
  std::int32_t segment_index_ = 0;
  std::int32_t insert_index_ = 0;
  std::int32_t sdu_count_ = 0;
  std::int32_t pending_sdus_ = 0;

  RadioLinkAgentSettings settings_;  // as init checked them
  bool acknowledged_mode_ = false;   // the answers of settings_, once checked
  bool fully_persistent_ = false;

  // Retransmission queue ring, oldest first; due times never decrease along it.
  RetransmissionEntry retransmission_queue_[RETRANSMIT_BUFFER_SIZE];
  std::int32_t rtx_read_index_ = 0;
  std::int32_t rtx_write_index_ = 0;
  std::int32_t rtx_count_ = 0;

  LinkCounts counts_;
  std::int32_t tti_ms_ = 0;
  std::int32_t current_time_ms_ = 0;
  std::int32_t next_frame_id_ = 0;
  std::int32_t expected_frame_id_ = 0;

  bool last_dummy_idle_ = false;  // the last dummy frame was sent for lack of input or room
  std::uint64_t consecutive_idle_passes_ = 0;
  bool watch_for_endless_arq_ = false;
  std::uint64_t idle_pass_limit_ = 0;

  std::vector<std::unique_ptr<RadioLinkFrame>> spare_frames_;  // capacity reserved once
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_RADIO_LINK_AGENT_H_
