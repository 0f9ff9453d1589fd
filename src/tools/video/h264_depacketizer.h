// SPDX-License-Identifier: GPL-3.0-or-later
// RTP payload formats for H.264 (RFC 6184) and H.265 (RFC 7798), receiving
// side: what arrived of an RTP stream, put back into access units of Annex B
// bytes.
//
// Packets are taken in extended sequence number order, duplicates dropped.
// Single NAL unit packets, STAP-A and FU-A (H.265: AP and FU) are understood; an FU NAL unit
// with a missing fragment is dropped, or with keep_partial kept up to the
// hole. Given the sent stream, each received packet must be one of its
// packets, and a packet delivered more than deadline_ms after it was sent
// counts as lost (late).
#ifndef QUILLON_TOOLS_VIDEO_H264_DEPACKETIZER_H_
#define QUILLON_TOOLS_VIDEO_H264_DEPACKETIZER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/video/rtp_packet_stream.h"
#include "tools/video/video_codec.h"

namespace quillon::video {

struct DepacketizeOptions {
  // The payload format; none: H.265 when every packet of the sent stream
  // (else of the received one) is a plausible H.265 packet and some cannot
  // be H.264 (payload_codec), else H.264.
  std::optional<VideoCodec> codec;
  bool keep_partial = false;
  std::optional<std::int32_t> deadline_ms;  // per packet, from its send time; needs the sent stream
  // A fixed-delay jitter buffer: a frame is in time when all its packets are
  // delivered by its presentation time (RTP timestamp) plus this many ms,
  // counted from the delivery of the first packet received; a frame that is
  // not counts as late whole. Needs the sent stream.
  std::optional<std::int32_t> playout_delay_ms;
};

// One access unit, as sent and as received (packets in extended sequence
// order with the same RTP timestamp).
struct VideoFrame {
  std::uint32_t rtp_timestamp = 0;
  std::int32_t send_ms = 0;   // record time of its first packet
  int packets_sent = 0;       // 0 without a sent stream
  int packets_received = 0;   // on time, duplicates not counted
  int packets_late = 0;
  bool idr_received = false;  // an IDR slice arrived whole (or kept partial)
  int nal_units_dropped = 0;  // fragmented NAL units with a hole, not kept
  std::uint64_t last_record = 0;         // with a sent stream: its last sent packet's record,
  std::size_t last_record_offset = 0;    // and that record's byte offset in the sent file
  std::vector<unsigned char> annexb;  // the NAL units that arrived, with start codes
};

struct DepacketizeCounts {
  std::int64_t packets_sent = 0;  // 0 without a sent stream
  std::int64_t packets_received = 0;
  std::int64_t packets_lost = 0;  // without a sent stream: gaps in the sequence numbers
  std::int64_t packets_late = 0;
  std::int64_t packets_duplicate = 0;
  std::int64_t frames_sent = 0;      // without a sent stream: frames with a packet received
  std::int64_t frames_complete = 0;  // every packet arrived in time
  std::int64_t frames_damaged = 0;   // some packets arrived
  std::int64_t frames_lost = 0;      // no packet arrived (only known with a sent stream)
  std::int64_t frames_late = 0;      // with a packet that arrived after the deadline
  std::int64_t nal_units_dropped = 0;
};

struct Depacketized {
  std::vector<VideoFrame> frames;  // with a sent stream: every sent frame, in order
  DepacketizeCounts counts;
  VideoCodec codec = VideoCodec::kH264;
};

// The codec whose payload format `stream`'s packets follow: H.265 when each
// payload has an H.265 header of layer 0 and a type that RFC 7798 packets
// carry, and some payload has a header that H.264 packets cannot have.
VideoCodec payload_codec(const RtpPacketStream& stream);

// Depacketizes `received` (and, when `sent` is given, maps it onto the sent
// stream's frames). Fails with *error naming the file and record on packets
// that belong to another stream or that no sent packet matches, and on
// payloads that break the payload format.
bool depacketize(const RtpPacketStream& received, const RtpPacketStream* sent,
                 const DepacketizeOptions& options, Depacketized* result, std::string* error);

// The whole Annex B stream of `frames`, in order.
std::vector<unsigned char> join_annexb(const std::vector<VideoFrame>& frames);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_H264_DEPACKETIZER_H_
