// SPDX-License-Identifier: GPL-3.0-or-later
// The sending side of the radio link agent: keeps the simulation clock and
// builds one frame per transmission time interval, a due retransmission
// first, then the pending SDU's segments, new SDUs, stuffing and dummy frames.
#ifndef QUILLON_RADIO_LINK_AGENT_FRAME_SENDER_H_
#define QUILLON_RADIO_LINK_AGENT_FRAME_SENDER_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "packet_data_agent/sdu_source.h"
#include "radio_link_agent/link_records.h"
#include "radio_link_agent/link_side.h"

namespace quillon {

// The frames sent so far and, of them, the retransmissions and dummy frames.
struct SentFrameCounts {
  std::int64_t frames_sent = 0;
  std::int64_t retransmissions = 0;
  std::int64_t dummy_frames = 0;
};

// Shares its table, queue and pool with the receiving side.
class FrameSender : private LinkSide {
 public:
  using LinkSide::LinkSide;

  // `log` and `source` are not owned and must outlive the sender's use.
  void configure(const LinkConfig& config, std::FILE* log, SduSource* source) {
    config_ = config;
    log_ = log;
    source_ = source;
  }

  // Builds the frame of the next transmission time interval and advances the
  // clock by tti_ms. Returns false, and leaves *frame alone, when the input is
  // exhausted with no SDU pending and nothing left to retransmit.
  bool get_next_frame(std::unique_ptr<RadioLinkFrame>* frame);

  std::int32_t current_time_ms() const { return current_time_ms_; }
  const SentFrameCounts& counts() const { return counts_; }
  // The last dummy frame was sent for lack of input or room: its pass changes
  // nothing but the pattern position.
  bool last_dummy_idle() const { return last_dummy_idle_; }

 private:
  // `due`: the queue's front, due now (what due_front found).
  bool send_retransmission(const RadioLinkFrame& due, std::unique_ptr<RadioLinkFrame>* frame);
  bool send_dummy_frame(std::unique_ptr<RadioLinkFrame>* frame, bool idle);
  bool send_data_frame(std::unique_ptr<RadioLinkFrame>* frame);
  std::unique_ptr<RadioLinkFrame> new_frame(FrameType type);
  void check_clock_can_advance() const;

  std::FILE* log_ = nullptr;     // not owned
  SduSource* source_ = nullptr;  // not owned
  SentFrameCounts counts_;
  std::int32_t current_time_ms_ = 0;
  std::int32_t next_frame_id_ = 0;
  bool last_dummy_idle_ = false;
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_FRAME_SENDER_H_
