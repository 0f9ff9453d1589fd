#include "radio_link_agent/radio_link_agent.h"

#include <cassert>
#include <new>

#include "common/diagnostics.h"
#include "common/ring.h"
#include "common/run_files.h"
#include "common/statistics_math.h"

namespace quillon {

namespace {
bool is_positive_multiple_of_8(std::int32_t value) { return value >= 1 && value % 8 == 0; }

// Released frame records, each holding the next one's address. The run has
// one thread; the list only ever holds as many records as were once live.
struct FreeFrameRecord {
  FreeFrameRecord* next;
};
FreeFrameRecord* free_frame_records = nullptr;

// Under AddressSanitizer every record goes back to the heap, so that a frame
// used after its release is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseFrameRecords = false;
#else
constexpr bool kReuseFrameRecords = true;
#endif
}  // namespace

void* RadioLinkFrame::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (kReuseFrameRecords && free_frame_records != nullptr) {
    FreeFrameRecord* record = free_frame_records;
    free_frame_records = record->next;
    return record;
  }
  return ::operator new(bytes, std::nothrow);
}

void* RadioLinkFrame::operator new(std::size_t bytes) {
  void* record = operator new(bytes, std::nothrow);
  return record != nullptr ? record : ::operator new(bytes);  // the latter reports the failure
}

void RadioLinkFrame::operator delete(void* record) noexcept {
  if (record == nullptr) return;
  if (!kReuseFrameRecords) {
    ::operator delete(record);
    return;
  }
  free_frame_records = new (record) FreeFrameRecord{free_frame_records};
}

// ---------------------------------------------------------------------------
// Configuration

void RadioLinkAgent::init(const RadioLinkAgentSettings& settings, std::FILE* log,
                          PacketDataAgent* packet_agent) {
  log_ = log;
  log_line(log_, "%s: start initialization process\n", name_);
  packet_agent_ = packet_agent;

  bitrate_kbps_ = settings.bitrate_kbps;
  if (!is_positive_multiple_of_8(bitrate_kbps_)) {
    fatal_error("!!error in module %s: illegal value %d for the radio bearer bitrate\n", name_,
                bitrate_kbps_);
  }
  log_line(log_, "%s: nominal radio bearer bitrate is %d kbit/s\n", name_, bitrate_kbps_);

  frame_size_bits_ = settings.frame_size_bits;
  if (!is_positive_multiple_of_8(frame_size_bits_)) {
    fatal_error("!!error in module %s: illegal value %d for the frame size\n", name_,
                frame_size_bits_);
  }
  log_line(log_, "%s: using radio link frames of size %d bits\n", name_, frame_size_bits_);

  tti_ms_ = frame_size_bits_ / bitrate_kbps_;
  log_line(log_, "%s: using a transmission time interval of %d ms\n", name_, tti_ms_);
  if (tti_ms_ == 0) {
    // The clock would never move and the run would never end.
    fatal_error(
        "!!error in module %s: a transmission time interval of 0 ms cannot advance the simulation "
        "clock\n",
        name_);
  }

  header_bytes_ = settings.header_bytes;
  if (header_bytes_ < 1) {
    fatal_error("!!error in module %s: illegal value %d for the radio link agent header size\n",
                name_, header_bytes_);
  }
  if (8 * std::int64_t{header_bytes_} >= frame_size_bits_) {
    // No segment would ever fit: the pending SDU would never advance.
    fatal_error(
        "!!error in module %s: a radio link agent header of %d bytes leaves no room for data in "
        "frames of %d bits\n",
        name_, header_bytes_, frame_size_bits_);
  }
  log_line(log_, "%s: adding %d bytes of header info to each PDU\n", name_, header_bytes_);

  const std::optional<char> mode = settings.acknowledged_answer;
  if (mode == 'y') {
    acknowledged_mode_ = true;
    log_line(log_, "%s: operates in acknowledged mode\n", name_);
  } else if (mode == 'n') {
    acknowledged_mode_ = false;
    log_line(log_, "%s: operates in unacknowledged mode\n", name_);
  } else {
    fatal_error("!!error in module %s: illegal value %c for the mode indicator\n", name_, mode);
  }

  const std::optional<char> persistency = settings.fully_persistent_answer;
  if (acknowledged_mode_) {
    if (persistency == 'y') {
      fully_persistent_ = true;
      log_line(log_, "%s: ARQ is fully-persistent\n", name_);
    } else if (persistency == 'n') {
      fully_persistent_ = false;
      max_retransmissions_ = settings.max_retransmissions;
      if (max_retransmissions_ < 1) {
        fatal_error(
            "!!error in module %s: illegal value %d for the maximum number of retransmissions\n",
            name_, max_retransmissions_);
      }
      log_line(log_, "%s: maximum number of retransmissions per frame is limited to %d\n", name_,
               max_retransmissions_);
    } else {
      fatal_error("!!error in module %s: illegal value %c for the persistency indiator\n", name_,
                  persistency);
    }
  }
  log_line(log_, "%s: end initialization process\n", name_);
}

void RadioLinkAgent::write_statistics(std::FILE* statistics) {
  const double total_bitrate = ratio(std::int64_t{frame_size_bits_} * frames_sent_, current_time_ms_);
  const double total_net_bitrate = ratio(
      (std::int64_t{frame_size_bits_} - 8 * std::int64_t{header_bytes_}) * frames_sent_,
      current_time_ms_);
  const double effective_net_bitrate = ratio(correct_data_bits_, current_time_ms_);
  print_statistics_heading(statistics, name_);
  print_to(statistics, "total number of radio link frames transmitted:  %10d\n", frames_sent_);
  print_to(statistics, "number of retransmissions:                      %10d\n", retransmissions_);
  print_to(statistics, "number of dummy frames:                         %10d\n\n", dummy_frames_);
  print_to(statistics, "total bitrate (including radio link header):                %f kbit/s\n",
           total_bitrate);
  print_to(statistics, "total net bitrate (excluding radio link header):            %f kbit/s\n",
           total_net_bitrate);
  print_to(statistics, "effective net bitrate (including only correct data bits):   %f kbit/s\n",
           effective_net_bitrate);
  print_to(statistics, kStatisticsRule);
  print_to(statistics, "total simulation time: %d ms\n", current_time_ms_);
  print_to(statistics, kStatisticsRule);
  append_to_summary_file(name_, format("%d\t", current_time_ms_));
}

// ---------------------------------------------------------------------------
// Transmission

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
    ++frames_sent_;
    ++retransmissions_;
    advance_clock();
    *frame = std::move(resent);
    return true;
  }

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
  }
  return result;
}

std::unique_ptr<RadioLinkFrame> RadioLinkAgent::new_frame(FrameType type) {
  check_clock_can_advance();
  std::unique_ptr<RadioLinkFrame> frame(new (std::nothrow) RadioLinkFrame);
  if (!frame) {
    fatal_error("!!error in module %s: cannot allocate enough memory for new radio link frame\n",
                name_);
  }
  frame->id = next_frame_id_++;
  frame->type = type;
  return frame;
}

bool RadioLinkAgent::send_dummy_frame(std::unique_ptr<RadioLinkFrame>* frame, bool idle) {
  std::unique_ptr<RadioLinkFrame> dummy = new_frame(FRAME_DUMMY);
  dummy->size_bits = frame_size_bits_;
  last_dummy_idle_ = idle;
  ++frames_sent_;
  ++dummy_frames_;
  advance_clock();
  *frame = std::move(dummy);
  return true;
}

bool RadioLinkAgent::send_data_frame(std::unique_ptr<RadioLinkFrame>* frame) {
  std::unique_ptr<RadioLinkFrame> data = new_frame(FRAME_DATA);
  data->size_bits = 8 * header_bytes_;  // below frame_size_bits_, checked by init
  while (data->size_bits < frame_size_bits_) {
    const std::int32_t free_room_bytes = (frame_size_bits_ - data->size_bits) / 8;
    SduEntry& sdu = sdu_table_[segment_index_];
    // Each segment of a frame belongs to a different SDU still in the table,
    // so a frame never needs more segments than the table has entries.
    assert(data->segment_count < MAX_SEGMENTS_PER_FRAME);
    FrameSegment& segment = data->segments[data->segment_count++];
    segment.sdu_index = segment_index_;
    if (sdu.bytes_unsent > free_room_bytes) {
      // The rest does not fit: this segment fills the frame.
      data->size_bits = frame_size_bits_;
      segment.bytes = free_room_bytes;
      sdu.bytes_unsent -= free_room_bytes;
      continue;
    }
    data->size_bits += 8 * sdu.bytes_unsent;
    segment.bytes = sdu.bytes_unsent;
    sdu.bytes_unsent = 0;
    --pending_sdus_;
    segment_index_ = ring_next(segment_index_, SDU_BUFFER_SIZE);
    if (data->size_bits >= frame_size_bits_) break;

    // Room is left: take the next SDU into the same frame, or stuff the rest.
    if (sdu_count_ == SDU_BUFFER_SIZE) {
      log_line(log_, "%s: SDU buffer full - perform (virtual) stuffing on frame at time %d\n", name_,
               current_time_ms_);
      data->size_bits = frame_size_bits_;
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
        data->size_bits = frame_size_bits_;
        break;
      case SDU_END_OF_STREAM:
        log_line(log_,
                 "%s: no more data available for transmission - perform (virtual) stuffing on "
                 "frame at time %d\n",
                 name_, current_time_ms_);
        data->size_bits = frame_size_bits_;
        break;
      default:
        fatal_error("!!error in module %s: unexpected return value for <get_SDU>\n", name_);
    }
  }
  ++frames_sent_;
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

// ---------------------------------------------------------------------------
// Reception

void RadioLinkAgent::receive_frame(std::unique_ptr<RadioLinkFrame> frame, bool hit) {
  bool idle = false;
  if (frame->type == FRAME_RETRANSMISSION) {
    idle = hit;
  } else if (frame->type == FRAME_DUMMY) {
    idle = last_dummy_idle_;
  }
  if (acknowledged_mode_) {
    receive_acknowledged(std::move(frame), hit);
  } else {
    receive_unacknowledged(std::move(frame), hit);
  }
  consecutive_idle_passes_ = idle ? consecutive_idle_passes_ + 1 : 0;
}

void RadioLinkAgent::receive_unacknowledged(std::unique_ptr<RadioLinkFrame> frame, bool hit) {
  check_order(*frame, "!!error in module %s: frame reordering in unacknowledged mode has occurred\n");
  switch (frame->type) {
    case FRAME_DATA:
      ++expected_frame_id_;
      account_segments(*frame, hit ? Accounting::kErroneous : Accounting::kErrorFree);
      break;
    case FRAME_DUMMY:
      ++expected_frame_id_;
      break;
    default:
      fatal_error("!!error in module %s: illegal frame type %d received\n", name_, frame->type);
  }
}

void RadioLinkAgent::receive_acknowledged(std::unique_ptr<RadioLinkFrame> frame, bool hit) {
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
      } else if (!fully_persistent_ && frame->retransmission_count >= max_retransmissions_) {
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
      correct_data_bits_ += 8 * std::int64_t{segment.bytes};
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
