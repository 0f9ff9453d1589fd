// SPDX-License-Identifier: GPL-3.0-or-later
// The sending side of the radio link agent: one frame per transmission time
// interval, a due retransmission first, then the pending SDU's segments, new
// SDUs, stuffing and dummy frames.
#include <cassert>

#include "common/diagnostics.h"
#include "radio_link_agent/frame_sender.h"

namespace quillon {

bool FrameSender::get_next_frame(std::unique_ptr<RadioLinkFrame>* frame) {
  // A due retransmission goes first, before a half-sent SDU or a new one.
  if (config_.acknowledged_mode) {
    if (const RadioLinkFrame* due = queue_.due_front(current_time_ms_)) {
      return send_retransmission(*due, frame);
    }
  }

  if (!sdu_table_.has_pending()) {
    if (sdu_table_.full()) {
      // Every entry holds an SDU still awaited at the receiving side: wait for room.
      log_line(log_, "%s: SDU buffer full - sending dummy frame at time %d\n", name_,
               current_time_ms_);
      return send_dummy_frame(frame, /*idle=*/true);
    }
    switch (sdu_table_.request(*source_, current_time_ms_)) {
      case SDU_OK:
        break;
      case SDU_NOT_YET:
        // With nothing left to resend, the link would only wait for a record
        // whose reading can only fail once due: fail now, rather than log every
        // interval until then. While frames are queued, such waiting dummy
        // frames change nothing but the queue's timing: they are idle passes.
        if (queue_.count() <= 0 && source_->waiting_sdu_unreadable()) {
          source_->fail_on_waiting_sdu();
        }
        log_line(log_,
                 "%s: not enough data available for transmission at the moment - sending dummy "
                 "frame at time %d\n",
                 name_, current_time_ms_);
        return send_dummy_frame(frame, /*idle=*/source_->waiting_sdu_unreadable());
      case SDU_END_OF_STREAM:
        if (queue_.count() <= 0) {
          log_line(log_, "%s: no more data available for transmission - termination initiated\n",
                   name_);
          return false;
        }
        log_line(log_,
                 "%s: no more data available for transmission - but retransmission buffer still "
                 "full\n",
                 name_);
        return send_dummy_frame(frame, /*idle=*/true);
      default:
        fatal_error("!!error in module %s: unexpected return value for <get_SDU>\n", name_);
    }
  }
  return send_data_frame(frame);
}

bool FrameSender::send_retransmission(const RadioLinkFrame& due,
                                      std::unique_ptr<RadioLinkFrame>* frame) {
  const std::int32_t type = due.type;
  if (type != FRAME_RETRANSMISSION) {
    fatal_error("!!error in module %s: illegal frame of type %d found in retransmission queue\n",
                name_, type);
  }
  check_clock_can_advance();
  std::unique_ptr<RadioLinkFrame> resent = queue_.take_front();
  ++resent->retransmission_count;
  ++counts_.frames_sent;
  ++counts_.retransmissions;
  current_time_ms_ += config_.tti_ms;
  *frame = std::move(resent);
  return true;
}

std::unique_ptr<RadioLinkFrame> FrameSender::new_frame(FrameType type) {
  check_clock_can_advance();
  std::unique_ptr<RadioLinkFrame> frame = pool_.acquire();
  if (!frame) {
    fatal_error("!!error in module %s: cannot allocate enough memory for new radio link frame\n",
                name_);
  }
  frame->id = next_frame_id_++;
  frame->type = type;
  return frame;
}

bool FrameSender::send_dummy_frame(std::unique_ptr<RadioLinkFrame>* frame, bool idle) {
  std::unique_ptr<RadioLinkFrame> dummy = new_frame(FRAME_DUMMY);
  dummy->size_bits = config_.frame_size_bits;
  last_dummy_idle_ = idle;
  ++counts_.frames_sent;
  ++counts_.dummy_frames;
  current_time_ms_ += config_.tti_ms;
  *frame = std::move(dummy);
  return true;
}

bool FrameSender::send_data_frame(std::unique_ptr<RadioLinkFrame>* frame) {
  std::unique_ptr<RadioLinkFrame> data = new_frame(FRAME_DATA);
  const std::int32_t frame_size_bits = config_.frame_size_bits;
  data->size_bits = 8 * config_.header_bytes;  // below the frame size, checked by init
  while (data->size_bits < frame_size_bits) {
    const std::int32_t free_room_bytes = (frame_size_bits - data->size_bits) / 8;
    SduEntry& sdu = sdu_table_.pending_entry();
    // Each segment of a frame belongs to a different SDU still in the table,
    // so a frame never needs more segments than the table has entries.
    assert(data->segment_count < MAX_SEGMENTS_PER_FRAME);
    FrameSegment& segment = data->segments[data->segment_count++];
    segment.sdu_index = sdu_table_.pending_index();
    if (sdu.bytes_unsent > free_room_bytes) {
      // The rest does not fit: this segment fills the frame.
      data->size_bits = frame_size_bits;
      segment.bytes = free_room_bytes;
      sdu.bytes_unsent -= free_room_bytes;
      continue;
    }
    data->size_bits += 8 * sdu.bytes_unsent;
    segment.bytes = sdu.bytes_unsent;
    sdu.bytes_unsent = 0;
    sdu_table_.finish_pending();
    if (data->size_bits >= frame_size_bits) break;

    // Room is left: take the next SDU into the same frame, or stuff the rest.
    if (sdu_table_.full()) {
      log_line(log_, "%s: SDU buffer full - perform (virtual) stuffing on frame at time %d\n",
               name_, current_time_ms_);
      data->size_bits = frame_size_bits;
      break;
    }
    switch (sdu_table_.request(*source_, current_time_ms_)) {
      case SDU_OK:
        break;
      case SDU_NOT_YET:
        log_line(log_,
                 "%s: not enough data available for transmission at the moment - perform "
                 "(virtual) stuffing on frame at time %d\n",
                 name_, current_time_ms_);
        data->size_bits = frame_size_bits;
        break;
      case SDU_END_OF_STREAM:
        log_line(log_,
                 "%s: no more data available for transmission - perform (virtual) stuffing on "
                 "frame at time %d\n",
                 name_, current_time_ms_);
        data->size_bits = frame_size_bits;
        break;
      default:
        fatal_error("!!error in module %s: unexpected return value for <get_SDU>\n", name_);
    }
  }
  assert(data->size_bits == frame_size_bits);
  ++counts_.frames_sent;
  current_time_ms_ += config_.tti_ms;
  *frame = std::move(data);
  return true;
}

void FrameSender::check_clock_can_advance() const {
  if (current_time_ms_ > INT32_MAX - config_.tti_ms) {
    fatal_error("!!error in module %s: the simulation clock cannot pass %d ms\n", name_, INT32_MAX);
  }
}

}  // namespace quillon
