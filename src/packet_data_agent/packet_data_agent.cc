// SPDX-License-Identifier: GPL-3.0-or-later
#include "packet_data_agent/packet_data_agent.h"

#include <cassert>
#include <cmath>

#include "common/agent_input.h"
#include "common/diagnostics.h"
#include "common/ring.h"
#include "common/run_files.h"
#include "common/statistics_math.h"

namespace quillon {

namespace {

// The agent's lines of the statistics file, below its heading.
constexpr std::string_view kStatisticsLines = text_block(R"(
total number of RTP packets transmitted:      %10d
number of lost RTP packets:                   %10d
packet loss rate:                             %e

effective bitrate (including RTP header):      %f kbit/s
effective net bitrate (excluding RTP header):  %f kbit/s
)");

}  // namespace

// The result of close_streams is dropped here, so a caller that must know whether the output was
// written out calls close_streams itself first. That leaves both stream pointers null, and this
// second call then closes nothing.
PacketDataAgent::~PacketDataAgent() { close_streams(); }

// Each log line is written once its setting has passed, so the last line in the log shows which
// setting ended the run. Expects a freshly built agent: the ring, the counts and any streams
// already open are not reset here.
void PacketDataAgent::init(const PacketDataAgentSettings& settings, RunFiles& files,
                           std::FILE* log) {
  log_ = log;
  log_line(log_, "%s: start initialization process\n", name_);
  settings_ = settings;  // checked below, one setting after the other

  // Refers to the agent's own copy of the settings, not to the caller's.
  const std::string& input_path = settings_.input_path;
  input_ = open_agent_input(files, name_, input_path, kLargeStreamBufferBytes);
  log_line(log_, "%s: reading RTP input stream from binary file %s\n", name_, input_path);
  const std::int64_t input_size_bytes = agent_input_size(
      files, input_, name_, input_path, "!!error in module %s: can't get size of file %s\n");
  // Only a size of 0 is refused here. A file of one to three bytes passes, and the first get_SDU
  // then reports the end of the stream.
  if (input_size_bytes == 0) {
    fatal_error("!!error in module %s: input file %s is empty\n", name_, input_path);
  }
  // Kept for get_SDU, which compares it with the size field of a record that is still waiting.
  input_size_bytes_ = input_size_bytes;
  log_line(log_, "%s: input file is of size %d bytes\n", name_, input_size_bytes);
  // At the start already, but the seek lets the library know where it is:
  // without it, each record's ftell would cost a system call.
  std::fseek(input_, 0, SEEK_SET);

  const std::string& output_path = settings_.output_path;
  output_ = open_run_output(files, name_, RunOutput::kOutputStream, output_path, "wb",
                            kLargeStreamBufferBytes);
  if (output_ == nullptr) {
    fatal_error("!!error in module %s: couldn't open file %s for writing\n", name_, output_path);
  }
  log_line(log_, "%s: writing RTP output stream to binary file %s\n", name_, output_path);

  // The comparison is exact, so "umts" or "CDMA2000" ends the run. The output is already open by
  // now, so a failure from here on leaves an empty output file behind.
  const std::string& system_type = settings_.system_type;
  if (system_type != "UMTS" && system_type != "CDMA-2000") {
    fatal_error("!!error in module %s: illegal 3GPP/3GPP2 system type %s\n", name_, system_type);
  }
  cdma2000_ = system_type == "CDMA-2000";
  log_line(log_, "%s: 3GPP/3GPP2 system type is %s\n", name_, system_type);

  if (settings_.compressed_header_bytes <= 0) {
    fatal_error(
        "!!error in module %s: illegal value %d for the compressed RTP/UDP/IP header size\n", name_,
        settings_.compressed_header_bytes);
  }
  log_line(log_, "%s: compressing each RTP/UDP/IP header to %d bytes\n", name_,
           settings_.compressed_header_bytes);

  // With both header sizes at least 1, no SDU is smaller than 2 bytes, even for a packet without a
  // data part.
  if (settings_.agent_header_bytes <= 0) {
    fatal_error("!!error in module %s: illegal value %d for the packet agent header size\n", name_,
                settings_.agent_header_bytes);
  }
  log_line(log_, "%s: adding %d bytes of header info to each PDU\n", name_,
           settings_.agent_header_bytes);
  log_line(log_, "%s: end initialization process\n", name_);
}

// For a 112-byte packet and a compressed header of 3 bytes, 112 - 12 leaves 100 data bytes and the
// result is 103.
std::int64_t PacketDataAgent::sdu_size_for_packet(const RtpRecord& slot) const {
  std::int64_t payload_bytes = std::int64_t{slot.size} - RTP_HEADER_SIZE;
  if (payload_bytes <= 0) {
    report_error("!!error in module %s: RTP packet does not contain any data part\n", name_);
    payload_bytes = 0;  // a packet never carries fewer than zero data bytes
  }
  return settings_.compressed_header_bytes + payload_bytes;
}

// Reads straight into the slot at write_index_, but only a record that was taken moves
// write_index_ and packet_count_. When the record is not yet due or the input has ended, the ring
// stays as it was and the descriptor is reset to its defaults.
GetSduResult PacketDataAgent::get_SDU(std::int32_t current_time_ms, SduDescriptor* descriptor) {
  // Must come before the read: with 20 packets held, write_index_ equals read_index_, and reading
  // would overwrite the oldest packet, which is still to be delivered.
  if (packet_count_ >= PACKET_BUFFER_SIZE) {
    fatal_error(
        "!!error in module %s: RTP buffer overflow -> increase the value for PACKET_BUFFER_SIZE in "
        "the source code\n",
        name_);
  }
  RtpRecord& slot = slots_[write_index_];
  // Cleared on every request, so that the flag speaks of the latest one only.
  waiting_record_unreadable_ = false;
  const RecordReadResult read = read_next_record(input_, current_time_ms, slot);
  // The cases that neither break nor return end the run, so only kTaken reaches the code below the
  // switch.
  switch (read.status) {
    case RecordReadStatus::kTaken:
      break;
    // Differs from kEndOfStream in the log line only; the caller gets the same result for both.
    case RecordReadStatus::kEndAlreadyReached:
      log_line(log_, "%s: end of input file %s has already been reached before\n", name_,
               settings_.input_path);
      *descriptor = SduDescriptor{};
      return SDU_END_OF_STREAM;
    case RecordReadStatus::kEndOfStream:
      log_line(log_, "%s: end of input file %s has been reached\n", name_, settings_.input_path);
      *descriptor = SduDescriptor{};
      return SDU_END_OF_STREAM;
    // An ordinary wait, not a failure, despite the log text: the caller asks again later and gets
    // the same record once its timestamp is reached.
    case RecordReadStatus::kNotYetDue:
      log_line(log_, "%s: incorrect timing between RTP stream and simulation time scale\n", name_);
      // Subtracts the record's start and its header from the file size to get the data bytes
      // present. In a 95-byte file with a 40-byte packet whose record starts at 48, 95 - 48 - 8
      // leaves 39, so the packet cannot be complete.
      waiting_record_unreadable_ =
          std::int64_t{read.size} > input_size_bytes_ - read.record_start - RECORD_HEADER_BYTES;
      // Remembered so that fail_on_waiting_sdu can name the size without reading the record again.
      waiting_record_size_ = read.size;
      *descriptor = SduDescriptor{};
      return SDU_NOT_YET;
    case RecordReadStatus::kPositionUnknown:
      fatal_error("!!error in module %s: could not get actual read position in file %s\n", name_,
                  settings_.input_path);
    case RecordReadStatus::kSizeUnreadable:
      fatal_error("!!error in module %s: could not read size of next RTP packet from file %s\n",
                  name_, settings_.input_path);
    case RecordReadStatus::kIllegalSize:
      fatal_error("!!error in module %s: illegal value %d for the RTP packet size\n", name_,
                  read.size);
    case RecordReadStatus::kTimestampUnreadable:
      fatal_error(
          "!!error in module %s: could not read timestamp of next RTP packet from file %s\n", name_,
          settings_.input_path);
    case RecordReadStatus::kPositionNotRestored:
      fatal_error("!!error in module %s: could not restore old read position in file %s\n", name_,
                  settings_.input_path);
    case RecordReadStatus::kNoMemory:
      fatal_error("!!error in module %s: cannot allocate enough memory to store new RTP packet\n",
                  name_);
    case RecordReadStatus::kDataUnreadable:
      fail_data_unreadable(read.size);
  }

  std::int64_t sdu_size = sdu_size_for_packet(slot);
  // The scaled size is rounded up to whole bytes: 103 * 1.02 = 105.06 becomes 106, while 50 gives
  // exactly 51.
  if (cdma2000_) {
    sdu_size =
        static_cast<std::int64_t>(std::ceil(static_cast<double>(sdu_size) * CDMA2000_SIZE_FACTOR));
  }
  // Added after the scaling, so the agent header itself is not enlarged: 106 + 4 gives 110.
  sdu_size += settings_.agent_header_bytes;
  // The descriptor holds 32 bits, so the 64-bit size is checked before it is narrowed.
  if (sdu_size > INT32_MAX) {
    fatal_error(
        "!!error in module %s: an SDU of %d bytes is larger than the radio link can carry\n", name_,
        sdu_size);
  }
  // The slot number is what deliver_SDU and discard_SDU later compare with read_index_; they do
  // not look at the size.
  descriptor->packet_index = write_index_;
  descriptor->size = static_cast<std::int32_t>(sdu_size);
  ++packet_count_;
  write_index_ = ring_next(write_index_, PACKET_BUFFER_SIZE);
  assert(ring_invariant_holds());
  return SDU_OK;
}

// Meaningful only while waiting_sdu_unreadable() is true, since the size it reports is left from
// the last record that had to wait.
void PacketDataAgent::fail_on_waiting_sdu() const { fail_data_unreadable(waiting_record_size_); }

// Shared by get_SDU and fail_on_waiting_sdu, so both ways of meeting a cut-off record give the
// same message.
void PacketDataAgent::fail_data_unreadable(std::int32_t size_bytes) const {
  fatal_error("!!error in module %s: could not read %d data bytes from file %s\n", name_,
              size_bytes, settings_.input_path);
}

void PacketDataAgent::deliver_SDU(std::int32_t current_time_ms, const SduDescriptor& descriptor) {
  // The count is tested too because in an empty ring a descriptor's index can still equal
  // read_index_, as index 0 does before anything was taken.
  if (packet_count_ == 0 || descriptor.packet_index != read_index_) {
    fatal_error("!!error in module %s: buffer out of sync while reading\n", name_);
  }
  RtpRecord& slot = slots_[read_index_];
  // Delivery at the timestamp itself is allowed; only an earlier time is refused.
  if (slot.timestamp_ms > current_time_ms) {
    fatal_error("!!error in module %s: time reference corrupted\n", name_);
  }
  slot.timestamp_ms = current_time_ms;  // the packet leaves with its delivery time
  // A written record may still sit in the stream buffer; a failure to write that out shows in the
  // result of close_streams.
  switch (write_record(output_, slot)) {
    case RecordWriteStatus::kWritten:
      break;
    case RecordWriteStatus::kSizeNotWritten:
      fatal_error("!!error in module %s: could not write size of next RTP packet to file %s\n",
                  name_, settings_.output_path);
    case RecordWriteStatus::kTimestampNotWritten:
      fatal_error("!!error in module %s: could not write timestamp of next RTP packet to file %s\n",
                  name_, settings_.output_path);
    case RecordWriteStatus::kDataNotWritten:
      fatal_error("!!error in module %s: could not write %d data bytes to file %s\n", name_,
                  slot.size, settings_.output_path);
  }
  // Widened before multiplying, because a packet of 2^28 bytes or more has too many bits for 32.
  // The size excludes the 8-byte record header.
  const std::int64_t packet_bits = 8 * std::int64_t{slot.size};
  ++counts_.packets_total;
  counts_.bits_with_rtp_header += packet_bits;
  // Packets shorter than an RTP header carry no data bits, never fewer than none.
  if (packet_bits > 8 * RTP_HEADER_SIZE) {
    counts_.bits_without_rtp_header += packet_bits - 8 * RTP_HEADER_SIZE;
  }
  // The divisor of both bitrates, so a lost packet that completes last also lengthens the time
  // they are taken over.
  last_event_time_ms_ = current_time_ms;
  complete_oldest();
}

// Nothing goes to the output file, and the packet's timestamp is not compared with the clock.
void PacketDataAgent::discard_SDU(std::int32_t current_time_ms, const SduDescriptor& descriptor) {
  if (packet_count_ == 0 || descriptor.packet_index != read_index_) {
    fatal_error("!!error in module %s: buffer out of sync while discarding\n", name_);
  }
  ++counts_.packets_total;
  ++counts_.packets_lost;
  last_event_time_ms_ = current_time_ms;
  complete_oldest();
}

// Called last by deliver_SDU, which still needs the slot's size for its counts. Moving read_index_
// on while lowering packet_count_ leaves their sum, and so write_index_, unchanged: from 19 with
// one packet held, the ring goes to 0 with none.
void PacketDataAgent::complete_oldest() {
  slots_[read_index_].clear();
  --packet_count_;
  read_index_ = ring_next(read_index_, PACKET_BUFFER_SIZE);
  assert(ring_invariant_holds());
}

double PacketDataAgent::loss_rate() const {
  return ratio(counts_.packets_lost, counts_.packets_total);
}

void PacketDataAgent::write_statistics(std::FILE* statistics, SummaryFile& summary) {
  const double loss_rate = this->loss_rate();
  // Bits per millisecond equal kbit/s, so no factor is needed: 960 bits up to 50 ms give 19.2.
  const double effective_bitrate = ratio(counts_.bits_with_rtp_header, last_event_time_ms_);
  const double effective_net_bitrate = ratio(counts_.bits_without_rtp_header, last_event_time_ms_);
  print_statistics_heading(statistics, name_);
  print_to(statistics, kStatisticsLines, counts_.packets_total, counts_.packets_lost, loss_rate,
           effective_bitrate, effective_net_bitrate);
  summary.append(name_, format("%e\t", loss_rate));
}

// Both pointers are set to null, so a repeated call does nothing and returns true; only the first
// call tells how the output fared.
bool PacketDataAgent::close_streams() {
  if (input_ != nullptr) {
    std::fclose(input_);  // its result does not matter: nothing was written to it
    input_ = nullptr;
  }
  bool closed_cleanly = true;
  if (output_ != nullptr) {
    // Records lost in an earlier failed write-out count even if the close succeeds.
    const bool written_out = std::ferror(output_) == 0;
    // The fclose stands first in the condition so that the stream is closed even when an earlier
    // write failed.
    closed_cleanly = std::fclose(output_) == 0 && written_out;
    output_ = nullptr;
  }
  return closed_cleanly;
}

}  // namespace quillon
