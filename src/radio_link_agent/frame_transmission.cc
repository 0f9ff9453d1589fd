// The sending side of the radio link agent: one frame per transmission time
// interval, a due retransmission first, then the pending SDU's segments, new
// SDUs, stuffing and dummy frames.
#include <cassert>
#include <new>

#include "common/diagnostics.h"
#include "common/ring.h"
#include "radio_link_agent/radio_link_agent.h"

namespace quillon {

namespace {
// Under AddressSanitizer every record goes back to the heap, so that a frame
// used after its release is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseFrameRecords = false;
#else
constexpr bool kReuseFrameRecords = true;
#endif
}  // namespace

bool RadioLinkAgent::get_next_frame(std::unique_ptr<RadioLinkFrame>* frame) {
  // A due retransmission goes first, before a half-sent SDU or a new one.
  if (acknowledged_mode_ && rtx_count_ > 0 &&
      current_time_ms_ >= retransmission_queue_[rtx_read_index_].due_time) {
    RetransmissionEntry& slot = retransmission_queue_[rtx_read_index_];
    if (slot.frame->type != FRAME_RETRANSMISSION) {
      fatal_error("!!error in module %s: illegal frame of type %d found in retransmission queue\n",
                  name_, slot.frame->type);
    }
    check_clock_can_advance();
    std::unique_ptr<RadioLinkFrame> resent = std::move(slot.frame);
    slot.due_time = 0;
    --rtx_count_;
    rtx_read_index_ = ring_next(rtx_read_index_, RETRANSMIT_BUFFER_SIZE);
    ++resent->retransmission_count;
    ++counts_.frames_sent;
    ++counts_.retransmissions;
    advance_clock();
    *frame = std::move(resent);
    return true;
  }

  assert(pending_sdus_ == 0 || pending_sdus_ == 1);
  if (pending_sdus_ == 0) {
    if (sdu_count_ == SDU_BUFFER_SIZE) {
      // Every entry holds an SDU still awaited at the receiving side: wait for room.
      log_line(log_, "%s: SDU buffer full - sending dummy frame at time %d\n", name_,
               current_time_ms_);
      return send_dummy_frame(frame, /*idle=*/true);
    }
    switch (request_sdu()) {
      case SDU_OK:
        break;
      case SDU_NOT_YET:
        // With nothing left to resend, the link would only wait for a record
        // whose reading can only fail once due: fail now, rather than log every
        // interval until then. While frames are queued, such waiting dummy
        // frames change nothing but the queue's timing: they are idle passes.
        if (rtx_count_ <= 0 && packet_agent_->waiting_record_unreadable()) {
          packet_agent_->fail_on_unreadable_record();
        }
        log_line(log_,
                 "%s: not enough data available for transmission at the moment - sending dummy "
                 "frame at time %d\n",
                 name_, current_time_ms_);
        return send_dummy_frame(frame, /*idle=*/packet_agent_->waiting_record_unreadable());
      case SDU_END_OF_STREAM:
        if (rtx_count_ <= 0) {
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

GetSduResult RadioLinkAgent::request_sdu() {
  SduEntry& entry = sdu_table_[insert_index_];
  const GetSduResult result = packet_agent_->get_SDU(current_time_ms_, &entry.descriptor);
  if (result == SDU_OK) {
    entry.bytes_unsent = entry.descriptor.size;
    entry.bytes_received = 0;
    entry.bytes_received_ok = 0;
    insert_index_ = ring_next(insert_index_, SDU_BUFFER_SIZE);
    ++sdu_count_;
    ++pending_sdus_;
    assert(pending_sdus_ == 1);  // a new SDU is asked for only when none is pending
  }
  return result;
}

std::unique_ptr<RadioLinkFrame> RadioLinkAgent::new_frame(FrameType type) {
  check_clock_can_advance();
  std::unique_ptr<RadioLinkFrame> frame;
  if (!spare_frames_.empty()) {
    frame = std::move(spare_frames_.back());
    spare_frames_.pop_back();
    *frame = RadioLinkFrame{};
  } else {
    frame.reset(new (std::nothrow) RadioLinkFrame);
    if (!frame) {
      fatal_error("!!error in module %s: cannot allocate enough memory for new radio link frame\n",
                  name_);
    }
  }
  frame->id = next_frame_id_++;
  frame->type = type;
  return frame;
}

void RadioLinkAgent::release_frame(std::unique_ptr<RadioLinkFrame> frame) {
  // Never more records are live than the queue holds plus the frame in
  // flight, so the reserved room always takes it.
  if (kReuseFrameRecords && spare_frames_.size() < spare_frames_.capacity()) {
    spare_frames_.push_back(std::move(frame));
  }
}

bool RadioLinkAgent::send_dummy_frame(std::unique_ptr<RadioLinkFrame>* frame, bool idle) {
  std::unique_ptr<RadioLinkFrame> dummy = new_frame(FRAME_DUMMY);
  dummy->size_bits = settings_.frame_size_bits;
  last_dummy_idle_ = idle;
  ++counts_.frames_sent;
  ++counts_.dummy_frames;
  advance_clock();
  *frame = std::move(dummy);
  return true;
}

bool RadioLinkAgent::send_data_frame(std::unique_ptr<RadioLinkFrame>* frame) {
  std::unique_ptr<RadioLinkFrame> data = new_frame(FRAME_DATA);
  data->size_bits = 8 * settings_.header_bytes;  // below the frame size, checked by init
  while (data->size_bits < settings_.frame_size_bits) {
    const std::int32_t free_room_bytes = (settings_.frame_size_bits - data->size_bits) / 8;
    SduEntry& sdu = sdu_table_[segment_index_];
    // Each segment of a frame belongs to a different SDU still in the table,
    // so a frame never needs more segments than the table has entries.
    assert(data->segment_count < MAX_SEGMENTS_PER_FRAME);
    FrameSegment& segment = data->segments[data->segment_count++];
    segment.sdu_index = segment_index_;
    if (sdu.bytes_unsent > free_room_bytes) {
      // The rest does not fit: this segment fills the frame.
      data->size_bits = settings_.frame_size_bits;
      segment.bytes = free_room_bytes;
      sdu.bytes_unsent -= free_room_bytes;
      continue;
    }
    data->size_bits += 8 * sdu.bytes_unsent;
    segment.bytes = sdu.bytes_unsent;
    sdu.bytes_unsent = 0;
    --pending_sdus_;
    segment_index_ = ring_next(segment_index_, SDU_BUFFER_SIZE);
    if (data->size_bits >= settings_.frame_size_bits) break;

    // Room is left: take the next SDU into the same frame, or stuff the rest.
    if (sdu_count_ == SDU_BUFFER_SIZE) {
      log_line(log_, "%s: SDU buffer full - perform (virtual) stuffing on frame at time %d\n",
               name_, current_time_ms_);
      data->size_bits = settings_.frame_size_bits;
      break;
    }
    switch (request_sdu()) {
      case SDU_OK:
        break;
      case SDU_NOT_YET:
        log_line(log_,
                 "%s: not enough data available for transmission at the moment - perform "
                 "(virtual) stuffing on frame at time %d\n",
                 name_, current_time_ms_);
        data->size_bits = settings_.frame_size_bits;
        break;
      case SDU_END_OF_STREAM:
        log_line(log_,
                 "%s: no more data available for transmission - perform (virtual) stuffing on "
                 "frame at time %d\n",
                 name_, current_time_ms_);
        data->size_bits = settings_.frame_size_bits;
        break;
      default:
        fatal_error("!!error in module %s: unexpected return value for <get_SDU>\n", name_);
    }
  }
  assert(data->size_bits == settings_.frame_size_bits);
  ++counts_.frames_sent;
  advance_clock();
  *frame = std::move(data);
  return true;
}

void RadioLinkAgent::check_clock_can_advance() const {
  if (current_time_ms_ > INT32_MAX - tti_ms_) {
    fatal_error("!!error in module %s: the simulation clock cannot pass %d ms\n", name_, INT32_MAX);
  }
}

void RadioLinkAgent::advance_clock() { current_time_ms_ += tti_ms_; }

}  // namespace quillon
