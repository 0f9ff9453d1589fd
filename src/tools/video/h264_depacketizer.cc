// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/h264_depacketizer.h"

#include <algorithm>
#include <cstring>

#include "tools/video/h264_reassembly.h"
#include "tools/video/rtp_h265.h"

namespace quillon::video {

namespace {

// Rebuilds Annex B access units from RTP packets, grouping neighbouring packets that share a
// timestamp into a frame. depacketize() settles the codec and then takes one of two paths. Given
// the sent stream, it lists the frames from that stream, matches received packets to it, and so
// also reports frames that were lost entirely. Given the received stream alone, it sorts the
// packets and infers losses from gaps in their sequence numbers. The first path depends on its
// order of steps: frames_of_sent() checks the ordering that the binary searches of
// match_received() need, and payloads are collected after lateness is settled.
bool plausible_h265(std::span<const unsigned char> payload) {
  // An H.265 NAL header has two bytes. The masks require a clear forbidden bit, a layer id of 0,
  // whose six bits straddle both bytes, and a temporal id field that is not 0, a value the
  // standard forbids.
  if (payload.size() < 3 || (payload[0] & 0x81) != 0 || (payload[1] & 0xf8) != 0 || (payload[1] & 7) == 0) {
    return false;
  }
  const unsigned type = h265_nal_type(payload);
  // The gaps between these ranges are types that H.265 reserves.
  return type <= 9 || (type >= 16 && type <= 21) || (type >= 32 && type <= 40) || type == kH265Aggregation ||
         type == kH265Fragmentation;
}

bool plausible_h264(std::span<const unsigned char> payload) {
  const unsigned type = payload.empty() ? 0 : payload[0] & 0x1f;
  // The type is the low five bits of the first byte. Types 25 to 27 are the STAP-B and MTAP
  // packets of RFC 6184, which belong to its interleaved mode.
  return !payload.empty() && (payload[0] & 0x80) == 0 && type >= 1 && type <= kNalFuA && type != 25 && type != 26 &&
         type != 27;
}

// Reassembles one access unit in the payload format of `codec`.
bool reassemble(VideoCodec codec, std::span<const ArrivedPayload> payloads, bool keep_partial, ReassembledFrame* frame,
                std::string* error) {
  return codec == VideoCodec::kH265 ? reassemble_h265_frame(payloads, keep_partial, frame, error)
                                    : reassemble_frame(payloads, keep_partial, frame, error);
}

std::string record_text(const RtpPacketStream& stream, const RtpPacket& packet) {
  return stream.path + ": record " + std::to_string(packet.record_index) + " (sequence number " +
         std::to_string(packet.header.sequence) + ")";
}

// The sent stream's frames: runs of packets with one RTP timestamp. Its
// sequence numbers must increase from record to record.
bool frames_of_sent(const RtpPacketStream& sent, std::vector<VideoFrame>* frames,
                    std::vector<std::size_t>* frame_of, std::string* error) {
  frames->clear();
  frame_of->assign(sent.packets.size(), 0);
  for (std::size_t k = 0; k < sent.packets.size(); ++k) {
    const RtpPacket& packet = sent.packets[k];
    // find_sent() searches by extended sequence number, so the numbers must strictly increase; an
    // equal number is refused as well.
    if (k > 0 && packet.extended_sequence <= sent.packets[k - 1].extended_sequence) {
      *error = record_text(sent, packet) + " does not follow the sequence number before it";
      return false;
    }
    // Only the frame before is compared, so a frame is a run of neighbouring packets. Timestamps
    // 0, 0, 3003 give frame_of 0, 0, 1, which never decreases; first_frame_packet() relies on
    // that.
    if (frames->empty() || frames->back().rtp_timestamp != packet.header.rtp_timestamp) {
      frames->emplace_back();
      frames->back().rtp_timestamp = packet.header.rtp_timestamp;
      frames->back().send_ms = packet.record_ms;
    }
    ++frames->back().packets_sent;
    frames->back().last_record = packet.record_index;
    frames->back().last_record_offset = packet.record_offset;
    (*frame_of)[k] = frames->size() - 1;
  }
  return true;
}

// The first sent packet of frame `frame`.
std::size_t first_frame_packet(const std::vector<std::size_t>& frame_of, std::size_t frame) {
  // The first entry not below `frame` is the frame's first packet, because frame_of is sorted and
  // each frame has at least one packet.
  const auto at = std::lower_bound(frame_of.begin(), frame_of.end(), frame);
  return at == frame_of.end() ? 0 : static_cast<std::size_t>(at - frame_of.begin());
}

// Index of the sent packet with extended sequence number `sequence`, or -1.
std::ptrdiff_t find_sent(const RtpPacketStream& sent, std::int64_t sequence) {
  // A binary search, valid because frames_of_sent() has checked that the sequence numbers
  // increase.
  const auto at = std::lower_bound(
      sent.packets.begin(), sent.packets.end(), sequence,
      [](const RtpPacket& packet, std::int64_t value) { return packet.extended_sequence < value; });
  if (at == sent.packets.end() || at->extended_sequence != sequence) return -1;
  return at - sent.packets.begin();
}

bool same_packet(const RtpPacketStream& a, std::size_t i, const RtpPacketStream& b,
                 std::size_t k) {
  // The whole RTP packet is compared, header included, so a changed header field counts as a
  // mismatch even when the payload is the same.
  const std::span<const unsigned char> x = a.packets[i].packet;
  const std::span<const unsigned char> y = b.packets[k].packet;
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
}

// The offset from the received stream's extended sequence numbers to the
// sent stream's: the first received packet is the earliest sent packet with
// its 16-bit sequence number and its RTP timestamp.
bool align(const RtpPacketStream& received, const RtpPacketStream& sent, std::int64_t* shift,
           std::string* error) {
  const RtpPacket& first = received.packets.front();
  const RtpPacket& sent_first = sent.packets.front();
  if (first.header.ssrc != sent_first.header.ssrc) {
    *error = received.path + " belongs to another RTP stream than " + sent.path +
             " (its SSRC differs)";
    return false;
  }
  if (first.header.payload_type != sent_first.header.payload_type) {
    *error = received.path + " has RTP payload type " + std::to_string(first.header.payload_type) +
             " where the sent stream " + sent.path + " has " + std::to_string(sent_first.header.payload_type);
    return false;
  }
  // The subtraction wraps at 16 bits: with 65534 as the first sent number and 1 as the first
  // received one, the offset is 3.
  const std::uint16_t offset = static_cast<std::uint16_t>(first.header.sequence -
                                                          sent_first.header.sequence);
  const std::int64_t last = sent.packets.back().extended_sequence;
  // A 16-bit number comes round again every 65536 packets, so a long stream can hold several
  // candidates. They are tried from the earliest on, and the RTP timestamp decides between them.
  for (std::int64_t candidate = sent_first.extended_sequence + offset; candidate <= last;
       candidate += 65536) {
    const std::ptrdiff_t k = find_sent(sent, candidate);
    if (k >= 0 && sent.packets[k].header.rtp_timestamp == first.header.rtp_timestamp) {
      *shift = candidate - first.extended_sequence;
      return true;
    }
  }
  *error = record_text(received, first) + " is not a packet of the sent stream " + sent.path +
           " (no sent packet has its sequence number and RTP timestamp " +
           std::to_string(first.header.rtp_timestamp) + ")";
  return false;
}

// Why received packet `i` is not sent packet `k` (-1: none with its sequence number).
std::string mismatch(const RtpPacketStream& received, std::size_t i, const RtpPacketStream& sent,
                     std::ptrdiff_t k) {
  // This test must come first, since -1 cannot be used as an index below.
  if (k < 0) return "no sent packet has its sequence number";
  const rtp::RtpHeader& ours = received.packets[i].header;
  const rtp::RtpHeader& theirs = sent.packets[static_cast<std::size_t>(k)].header;
  if (ours.rtp_timestamp != theirs.rtp_timestamp) {
    return "its RTP timestamp " + std::to_string(ours.rtp_timestamp) + " is not the sent packet's " +
           std::to_string(theirs.rtp_timestamp);
  }
  return "its bytes differ from those of the sent packet with its sequence number";
}

// Under a playout delay, marks late every packet of a frame that had one
// delivered after the frame's playout time; `delivered_ms` is per sent packet
// (meaningful where arrived or late).
void apply_playout_delay(const RtpPacketStream& sent, const std::vector<std::size_t>& frame_of,
                         std::int64_t first_delivery_ms, std::size_t first_frame, std::int32_t delay_ms,
                         const std::vector<std::int64_t>& delivered_ms, std::vector<char>* arrived,
                         std::vector<char>* late) {
  // The playout clock is anchored at the frame of the first received packet: that frame is due
  // `delay_ms` after the packet's delivery, and the others follow by their timestamps.
  const std::uint32_t first_stamp = sent.packets[first_frame_packet(frame_of, first_frame)].header.rtp_timestamp;
  std::vector<char> frame_late(frame_of.empty() ? 0 : frame_of.back() + 1, 0);
  for (std::size_t k = 0; k < sent.packets.size(); ++k) {
    // Packets already late by the deadline still take part, as they too were delivered and can
    // make their frame late; packets that were never delivered have no meaningful time.
    if (!(*arrived)[k] && !(*late)[k]) continue;
    // The unsigned difference read as signed survives a wrap of the timestamp: from 4294967000 to
    // 2704 it is 3000 ticks. It is negative for frames with a timestamp before the first one's.
    const auto since_first = static_cast<std::int32_t>(sent.packets[k].header.rtp_timestamp - first_stamp);
    // RTP video runs at 90 kHz, hence 90 ticks to the millisecond. With a first delivery at 1000
    // ms and a delay of 200 ms, a frame 9000 ticks on is due at 1300 ms.
    const std::int64_t playout_ms = first_delivery_ms + std::int64_t{since_first} / 90 + delay_ms;
    if (delivered_ms[k] > playout_ms) frame_late[frame_of[k]] = 1;
  }
  // A second pass is needed because the packet that makes a frame late may come after others of
  // the same frame. Packets that never arrived are not marked late, so they remain lost.
  for (std::size_t k = 0; k < sent.packets.size(); ++k) {
    if (frame_late[frame_of[k]] && (*arrived)[k]) {
      (*arrived)[k] = 0;
      (*late)[k] = 1;
    }
  }
}

// Marks which sent packets arrived in time; counts duplicates and late ones.
bool match_received(const RtpPacketStream& received, const RtpPacketStream& sent,
                    const std::vector<std::size_t>& frame_of, const DepacketizeOptions& options,
                    std::vector<char>* arrived, std::vector<char>* late, DepacketizeCounts* counts,
                    std::string* error) {
  arrived->assign(sent.packets.size(), 0);
  late->assign(sent.packets.size(), 0);
  // An empty received stream is not an error: all sent packets simply stay unmarked and count as
  // lost. It must be handled before align(), which reads the first received packet.
  if (received.packets.empty()) return true;
  std::int64_t shift = 0;
  if (!align(received, sent, &shift, error)) return false;
  std::vector<std::int64_t> delivered_ms(sent.packets.size(), 0);
  std::size_t first_frame = 0;
  for (std::size_t i = 0; i < received.packets.size(); ++i) {
    const RtpPacket& packet = received.packets[i];
    // Adding the shift puts the received number on the sent stream's scale. One foreign packet
    // fails the whole call, since the results would otherwise mix two streams.
    const std::ptrdiff_t k = find_sent(sent, packet.extended_sequence + shift);
    if (k < 0 || !same_packet(received, i, sent, static_cast<std::size_t>(k))) {
      *error = record_text(received, packet) + " is not a packet of the sent stream " + sent.path + " (" +
               mismatch(received, i, sent, k) + ")";
      return false;
    }
    // The first copy decides: a later one is counted and dropped, even if the first was late.
    if ((*arrived)[k] || (*late)[k]) {
      ++counts->packets_duplicate;
      continue;
    }
    const std::int64_t delay_ms =
        std::int64_t{packet.record_ms} - std::int64_t{sent.packets[k].record_ms};
    // The first received packet cannot be a duplicate, so this is reached for i == 0 whenever the
    // packet matches.
    if (i == 0) first_frame = frame_of[static_cast<std::size_t>(k)];
    delivered_ms[k] = packet.record_ms;
    // A delay equal to the deadline is still in time. The delay is the difference of the two
    // record times, so it means something only if both streams were recorded against a common
    // clock.
    if (options.deadline_ms && delay_ms > *options.deadline_ms) {
      (*late)[k] = 1;
    } else {
      (*arrived)[k] = 1;
    }
  }
  // This comes after the loop because it judges whole frames and needs the delivery times of all
  // their packets.
  if (options.playout_delay_ms) {
    apply_playout_delay(sent, frame_of, received.packets.front().record_ms, first_frame, *options.playout_delay_ms,
                        delivered_ms, arrived, late);
  }
  return true;
}

bool depacketize_against_sent(const RtpPacketStream& received, const RtpPacketStream& sent,
                              const DepacketizeOptions& options, Depacketized* result,
                              std::string* error) {
  std::vector<std::size_t> frame_of;
  std::vector<char> arrived;
  std::vector<char> late;
  DepacketizeCounts& counts = result->counts;
  // The order matters: match_received() uses the frame_of that frames_of_sent() fills in.
  if (!frames_of_sent(sent, &result->frames, &frame_of, error) ||
      !match_received(received, sent, frame_of, options, &arrived, &late, &counts, error)) {
    return false;
  }
  std::vector<std::vector<ArrivedPayload>> payloads(result->frames.size());
  // Walking the sent packets hands the payloads of a frame to reassembly in sending order, however
  // they were reordered on the way.
  for (std::size_t k = 0; k < sent.packets.size(); ++k) {
    VideoFrame& frame = result->frames[frame_of[k]];
    const RtpPacket& packet = sent.packets[k];
    if (late[k]) ++frame.packets_late;
    // Late packets are counted above but their payloads are left out, so reassembly sees the same
    // hole as for a lost packet.
    if (!arrived[k]) continue;
    ++frame.packets_received;
    payloads[frame_of[k]].push_back({packet.extended_sequence, packet.record_index, packet.payload});
  }
  counts.packets_sent = static_cast<std::int64_t>(sent.packets.size());
  counts.frames_sent = static_cast<std::int64_t>(result->frames.size());
  for (std::size_t f = 0; f < result->frames.size(); ++f) {
    VideoFrame& frame = result->frames[f];
    ReassembledFrame reassembled;
    if (!reassemble(result->codec, payloads[f], options.keep_partial, &reassembled, error)) {
      *error = sent.path + ": " + *error;
      return false;
    }
    frame.annexb = std::move(reassembled.annexb);
    frame.idr_received = reassembled.idr;
    frame.nal_units_dropped = reassembled.nal_units_dropped;
    counts.packets_received += frame.packets_received;
    counts.packets_late += frame.packets_late;
    counts.nal_units_dropped += frame.nal_units_dropped;
    // Late packets are not in packets_received, so a frame with one is damaged or lost here, never
    // complete. frames_late below overlaps with those two counts.
    if (frame.packets_received == frame.packets_sent) {
      ++counts.frames_complete;
    } else if (frame.packets_received == 0) {
      ++counts.frames_lost;
    } else {
      ++counts.frames_damaged;
    }
    if (frame.packets_late > 0) ++counts.frames_late;
  }
  // What is neither in time nor late is lost: 100 sent, 95 received and 2 late leave 3. Duplicates
  // do not disturb this, as they are counted apart.
  counts.packets_lost = counts.packets_sent - counts.packets_received - counts.packets_late;
  return true;
}

bool depacketize_alone(const RtpPacketStream& received, const DepacketizeOptions& options,
                       Depacketized* result, std::string* error) {
  std::vector<const RtpPacket*> order;
  for (const RtpPacket& packet : received.packets) order.push_back(&packet);
  // Sorting pointers leaves the received stream untouched. The sort is stable so that among copies
  // of a packet the one recorded first comes first and is the one kept.
  std::stable_sort(order.begin(), order.end(), [](const RtpPacket* a, const RtpPacket* b) {
    return a->extended_sequence < b->extended_sequence;
  });
  DepacketizeCounts& counts = result->counts;
  std::vector<ArrivedPayload> payloads;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const RtpPacket& packet = *order[i];
    // Without a sent stream to compare with, an equal extended sequence number alone makes a
    // packet a duplicate; its bytes are not looked at.
    if (i > 0 && packet.extended_sequence == order[i - 1]->extended_sequence) {
      ++counts.packets_duplicate;
      continue;
    }
    if (result->frames.empty() || result->frames.back().rtp_timestamp != packet.header.rtp_timestamp) {
      result->frames.emplace_back();
      result->frames.back().rtp_timestamp = packet.header.rtp_timestamp;
      result->frames.back().send_ms = packet.record_ms;
      payloads.clear();
    }
    ++result->frames.back().packets_received;
    ++counts.packets_received;
    payloads.push_back({packet.extended_sequence, packet.record_index, packet.payload});
    const bool frame_ends = i + 1 == order.size() ||
                            order[i + 1]->header.rtp_timestamp != packet.header.rtp_timestamp;
    if (!frame_ends) continue;
    ReassembledFrame reassembled;
    if (!reassemble(result->codec, payloads, options.keep_partial, &reassembled, error)) {
      *error = received.path + ": " + *error;
      return false;
    }
    VideoFrame& frame = result->frames.back();
    frame.annexb = std::move(reassembled.annexb);
    frame.idr_received = reassembled.idr;
    frame.nal_units_dropped = reassembled.nal_units_dropped;
    counts.nal_units_dropped += frame.nal_units_dropped;
  }
  if (!order.empty()) {
    // The span of sequence numbers is what should have arrived: 10, 11 and 14 span 5, and 3
    // received leave 2 lost. Losses before the first or after the last received packet cannot be
    // seen.
    counts.packets_lost = order.back()->extended_sequence - order.front()->extended_sequence + 1 -
                          counts.packets_received;
  }
  // Here this counts the frames of which something was received; a frame lost entirely leaves only
  // a gap in the sequence numbers.
  counts.frames_sent = static_cast<std::int64_t>(result->frames.size());
  return true;
}

}  // namespace

bool depacketize(const RtpPacketStream& received, const RtpPacketStream* sent,
                 const DepacketizeOptions& options, Depacketized* result, std::string* error) {
  *result = Depacketized{};
  // This is set after the result is reset and before either path runs, because both pass it to
  // reassemble(). The sent stream is preferred for the guess as it holds the packets that were
  // lost on the way too. A codec given in the options wins.
  result->codec = options.codec.value_or(payload_codec(sent != nullptr ? *sent : received));
  if (sent != nullptr) return depacketize_against_sent(received, *sent, options, result, error);
  return depacketize_alone(received, options, result, error);
}

VideoCodec payload_codec(const RtpPacketStream& stream) {
  // H.265 needs every payload to fit it and at least one not to fit H.264; a tie, or an empty
  // stream, means H.264. An H.265 parameter set starting 0x40 0x01 reads as type 0 in H.264, which
  // is refused and settles it, while a slice starting 0x02 0x01 fits both.
  bool all_h265 = !stream.packets.empty();
  bool all_h264 = true;
  for (const RtpPacket& packet : stream.packets) {
    all_h265 = all_h265 && plausible_h265(packet.payload);
    all_h264 = all_h264 && plausible_h264(packet.payload);
    // One misfit already decides for H.264, whatever all_h264 would become.
    if (!all_h265) break;
  }
  return all_h265 && !all_h264 ? VideoCodec::kH265 : VideoCodec::kH264;
}

std::vector<unsigned char> join_annexb(const std::vector<VideoFrame>& frames) {
  std::vector<unsigned char> stream;
  for (const VideoFrame& frame : frames) {
    // Plain concatenation works because reassembly puts a start code before the NAL units; a frame
    // with no bytes adds nothing.
    stream.insert(stream.end(), frame.annexb.begin(), frame.annexb.end());
  }
  return stream;
}

}  // namespace quillon::video
