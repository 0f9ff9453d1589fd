// SPDX-License-Identifier: GPL-3.0-or-later
// The radio link agent's records: the frame with its segments, the SDU table's
// entry, the retransmission queue's entry, and the checked settings the
// sending and receiving sides work with. A frame carries no SDU bytes, only
// (SDU table index, byte count) pairs.
#ifndef QUILLON_RADIO_LINK_AGENT_LINK_RECORDS_H_
#define QUILLON_RADIO_LINK_AGENT_LINK_RECORDS_H_

#include <cstdint>
#include <memory>

#include "packet_data_agent/sdu_source.h"

namespace quillon {

constexpr std::int32_t SDU_BUFFER_SIZE = 20;
constexpr std::int32_t RETRANSMIT_BUFFER_SIZE = 200;
constexpr std::int32_t MAX_SEGMENTS_PER_FRAME = 20;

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
  std::int32_t id = 0;             // next_frame_id at creation; kept when resent
  std::int32_t size_bits = 0;      // bits on the channel: frame_size_bits for every full frame
  std::int32_t type = FRAME_DATA;  // a FrameType; held as an integer as received
  std::int32_t segment_count = 0;  // entries of `segments` in use
  FrameSegment segments[MAX_SEGMENTS_PER_FRAME];
  std::int32_t retransmission_count = 0;  // raised each time the frame is resent
};

// One SDU held by the agent from filing until it is reported complete.
struct SduEntry {
  SduDescriptor descriptor{0, 0};      // filled in place by get_SDU; a free entry is all 0
  std::int32_t bytes_unsent = 0;       // not yet placed in a frame
  std::int32_t bytes_received = 0;     // accounted for at the receiving side
  std::int32_t bytes_received_ok = 0;  // of those, arrived in error-free frames
};

struct RetransmissionEntry {
  std::unique_ptr<RadioLinkFrame> frame;  // owned while queued; empty slot: none
  std::int32_t due_time = 0;              // ms from which it may be resent
};

// The agent's settings once init has checked them, as both sides use them.
struct LinkConfig {
  std::int32_t frame_size_bits = 0;  // a positive multiple of 8
  std::int32_t header_bytes = 0;     // leaves room for data in every frame
  std::int32_t tti_ms = 0;           // positive
  bool acknowledged_mode = false;
  bool fully_persistent = false;         // acknowledged mode only
  std::int32_t max_retransmissions = 0;  // acknowledged mode without full persistence
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_LINK_RECORDS_H_
