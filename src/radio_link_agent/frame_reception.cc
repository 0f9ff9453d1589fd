// The receiving side of the radio link agent: accounting each frame's segments
// to their SDUs, reporting completed SDUs in order, and in acknowledged mode
// queueing erroneous frames for retransmission.
#include <cassert>

#include "common/diagnostics.h"
#include "common/ring.h"
#include "radio_link_agent/radio_link_agent.h"

namespace quillon {

void RadioLinkAgent::receive_frame(std::unique_ptr<RadioLinkFrame> frame, bool hit) {
  assert(frame->size_bits == settings_.frame_size_bits);
  bool idle = false;
  if (frame->type == FRAME_RETRANSMISSION) {
    idle = hit;
  } else if (frame->type == FRAME_DUMMY) {
    idle = last_dummy_idle_;
  }
  if (acknowledged_mode_) {
    receive_acknowledged(frame, hit);
  } else {
    receive_unacknowledged(*frame, hit);
  }
  if (frame) release_frame(std::move(frame));  // not queued: its record serves a later frame
  count_idle_pass(idle);
}

void RadioLinkAgent::receive_unacknowledged(const RadioLinkFrame& frame, bool hit) {
  check_order(frame,
              "!!error in module %s: frame reordering in unacknowledged mode has occurred\n");
  switch (frame.type) {
    case FRAME_DATA:
      ++expected_frame_id_;
      account_segments(frame, hit ? Accounting::kErroneous : Accounting::kErrorFree);
      break;
    case FRAME_DUMMY:
      ++expected_frame_id_;
      break;
    default:
      fatal_error("!!error in module %s: illegal frame type %d received\n", name_, frame.type);
  }
}

void RadioLinkAgent::receive_acknowledged(std::unique_ptr<RadioLinkFrame>& frame, bool hit) {
  static const char kReordering[] =
      "!!error in module %s: frame reordering in acknowledged mode has occurred\n";
  switch (frame->type) {
    case FRAME_DATA:
      check_order(*frame, kReordering);
      ++expected_frame_id_;
      if (!hit) {
        account_segments(*frame, Accounting::kErrorFree);
      } else {
        frame->type = FRAME_RETRANSMISSION;
        frame->retransmission_count = 0;
        queue_for_retransmission(std::move(frame));
      }
      break;
    case FRAME_RETRANSMISSION:
      if (!hit) {
        account_segments(*frame, Accounting::kErrorFree);
      } else if (!fully_persistent_ &&
                 frame->retransmission_count >= settings_.max_retransmissions) {
        account_segments(*frame, Accounting::kGivenUp);
      } else {
        queue_for_retransmission(std::move(frame));
      }
      break;
    case FRAME_DUMMY:
      check_order(*frame, kReordering);
      ++expected_frame_id_;
      break;
    default:
      fatal_error("!!error in module %s: illegal frame type %d received\n", name_, frame->type);
  }
}

void RadioLinkAgent::check_order(const RadioLinkFrame& frame, const char* error_format) {
  if (frame.id != expected_frame_id_) report_error(error_format, name_);
}

void RadioLinkAgent::account_segments(const RadioLinkFrame& frame, Accounting variant) {
  for (std::int32_t i = 0; i < frame.segment_count; ++i) {
    const FrameSegment& segment = frame.segments[i];
    SduEntry& entry = sdu_table_[segment.sdu_index];
    entry.bytes_received += segment.bytes;
    if (variant == Accounting::kErrorFree) {
      entry.bytes_received_ok += segment.bytes;
      counts_.correct_data_bits += 8 * std::int64_t{segment.bytes};
    }
    // Given-up segments never reach bytes_received_ok (every segment carries at
    // least one byte), so their SDUs end discarded.
    if (entry.bytes_received == entry.descriptor.size) report_completed_sdus();
  }
}

void RadioLinkAgent::report_completed_sdus() {
  // Completed SDUs are reported oldest first: an SDU that completes while an
  // older one still waits for a retransmission is held until the older one is
  // reported, so the packet data agent always sees its packets in order.
  while (sdu_count_ > 0) {
    const std::int32_t oldest = (insert_index_ - sdu_count_ + SDU_BUFFER_SIZE) % SDU_BUFFER_SIZE;
    SduEntry& entry = sdu_table_[oldest];
    if (entry.bytes_received != entry.descriptor.size) return;
    if (entry.bytes_received_ok == entry.descriptor.size) {
      packet_agent_->deliver_SDU(current_time_ms_, entry.descriptor);
    } else {
      packet_agent_->discard_SDU(current_time_ms_, entry.descriptor);
    }
    entry = SduEntry{};
    --sdu_count_;
  }
}

void RadioLinkAgent::queue_for_retransmission(std::unique_ptr<RadioLinkFrame> frame) {
  if (rtx_count_ == RETRANSMIT_BUFFER_SIZE) {
    fatal_error("!!error in module %s: Retransmit buffer overflow\n", name_);
  }
  RetransmissionEntry& slot = retransmission_queue_[rtx_write_index_];
  slot.frame = std::move(frame);
  // Saturates at the clock's limit; sending it would then stop at the clock check.
  slot.due_time = current_time_ms_ > INT32_MAX - tti_ms_ ? INT32_MAX : current_time_ms_ + tti_ms_;
  ++rtx_count_;
  rtx_write_index_ = ring_next(rtx_write_index_, RETRANSMIT_BUFFER_SIZE);
}

}  // namespace quillon
