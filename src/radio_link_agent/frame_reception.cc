// SPDX-License-Identifier: GPL-3.0-or-later
// The receiving side of the radio link agent: accounting each frame's segments
// to their SDUs, reporting completed SDUs in order, and in acknowledged mode
// queueing erroneous frames for retransmission.
#include <cassert>

#include "common/diagnostics.h"
#include "radio_link_agent/frame_receiver.h"

namespace quillon {

void FrameReceiver::receive_frame(std::unique_ptr<RadioLinkFrame>&& frame, bool hit,
                                  std::int32_t current_time_ms) {
  assert(frame->size_bits == config_.frame_size_bits);
  current_time_ms_ = current_time_ms;
  if (config_.acknowledged_mode) {
    receive_acknowledged(frame, hit);
  } else {
    receive_unacknowledged(*frame, hit);
  }
  if (frame) pool_.release(std::move(frame));  // not queued: its record serves a later frame
}

void FrameReceiver::receive_unacknowledged(const RadioLinkFrame& frame, bool hit) {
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

void FrameReceiver::receive_acknowledged(std::unique_ptr<RadioLinkFrame>& frame, bool hit) {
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
      } else if (!config_.fully_persistent &&
                 frame->retransmission_count >= config_.max_retransmissions) {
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

void FrameReceiver::check_order(const RadioLinkFrame& frame, const char* error_format) const {
  if (frame.id != expected_frame_id_) report_error(error_format, name_);
}

void FrameReceiver::account_segments(const RadioLinkFrame& frame, Accounting variant) {
  for (std::int32_t i = 0; i < frame.segment_count; ++i) {
    const FrameSegment& segment = frame.segments[i];
    SduEntry& entry = sdu_table_.received_entry(segment.sdu_index);
    entry.bytes_received += segment.bytes;
    if (variant == Accounting::kErrorFree) {
      entry.bytes_received_ok += segment.bytes;
      correct_data_bits_ += 8 * std::int64_t{segment.bytes};
    }
    // Given-up segments never reach bytes_received_ok (every segment carries at
    // least one byte), so their SDUs end discarded.
    if (entry.bytes_received == entry.descriptor.size) {
      sdu_table_.report_completed(*sink_, current_time_ms_);
    }
  }
}

void FrameReceiver::queue_for_retransmission(std::unique_ptr<RadioLinkFrame> frame) {
  if (queue_.full()) fatal_error("!!error in module %s: Retransmit buffer overflow\n", name_);
  const std::int32_t tti_ms = config_.tti_ms;
  // Saturates at the clock's limit; sending it would then stop at the clock check.
  const std::int32_t due_time =
      current_time_ms_ > INT32_MAX - tti_ms ? INT32_MAX : current_time_ms_ + tti_ms;
  queue_.push(std::move(frame), due_time);
}

}  // namespace quillon
