// SPDX-License-Identifier: GPL-3.0-or-later
// The receiving side of the radio link agent: accounts each frame's segments
// to their SDUs and reports completed SDUs in order; in acknowledged mode it
// queues erroneous frames for retransmission and gives them up at the limit.
#ifndef QUILLON_RADIO_LINK_AGENT_FRAME_RECEIVER_H_
#define QUILLON_RADIO_LINK_AGENT_FRAME_RECEIVER_H_

#include <cstdint>
#include <memory>

#include "packet_data_agent/sdu_source.h"
#include "radio_link_agent/link_records.h"
#include "radio_link_agent/link_side.h"

namespace quillon {

// Shares its table, queue and pool with the sending side.
class FrameReceiver : private LinkSide {
 public:
  using LinkSide::LinkSide;

  // `sink` is not owned and must outlive the receiver's use.
  void configure(const LinkConfig& config, SduSink* sink) {
    config_ = config;
    sink_ = sink;
  }

  // Takes over the frame just sent and the loss generator's verdict, with the
  // clock at the end of the frame's interval: the frame is released to the
  // pool or, in acknowledged mode, queued.
  void receive_frame(std::unique_ptr<RadioLinkFrame>&& frame, bool hit,
                     std::int32_t current_time_ms);

  // The data bits that arrived in error-free frames.
  std::int64_t correct_data_bits() const { return correct_data_bits_; }

 private:
  enum class Accounting { kErrorFree, kErroneous, kGivenUp };

  void receive_unacknowledged(const RadioLinkFrame& frame, bool hit);
  // Moves the frame into the retransmission queue, or leaves it in `frame`.
  void receive_acknowledged(std::unique_ptr<RadioLinkFrame>& frame, bool hit);
  void check_order(const RadioLinkFrame& frame, const char* error_format) const;
  void account_segments(const RadioLinkFrame& frame, Accounting variant);
  void queue_for_retransmission(std::unique_ptr<RadioLinkFrame> frame);

  SduSink* sink_ = nullptr;           // not owned
  std::int32_t current_time_ms_ = 0;  // of the frame being received
  std::int32_t expected_frame_id_ = 0;
  std::int64_t correct_data_bits_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_FRAME_RECEIVER_H_
