// SPDX-License-Identifier: GPL-3.0-or-later
// RTP payload format for H.265 (RFC 7798) without DONL (sprop-max-don-diff
// 0): both sides. Sending, each NAL unit goes in a packet of its own when it
// fits, in fragmentation units (FU, type 49) when it does not, and, when
// asked, runs of small NAL units of one access unit in aggregation packets
// (AP, type 48); the marker bit is set on the last packet of each access
// unit. Receiving, the payloads of one access unit become NAL units again.
#ifndef QUILLON_TOOLS_VIDEO_RTP_H265_H_
#define QUILLON_TOOLS_VIDEO_RTP_H265_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/video/h264_reassembly.h"
#include "tools/video/h265_nal.h"
#include "tools/video/rtp_h264_packetizer.h"

namespace quillon::video {

class RtpH265Packetizer {
 public:
  // REQUIRES: settings.mtu_bytes >= kMinimumMtuBytes + 1, every NAL unit at
  // least 2 bytes.
  explicit RtpH265Packetizer(const PacketizerSettings& settings);

  // Hands every RTP packet of the access unit `nal_units`, in order, to
  // `emit`; settings.stap_a asks for aggregation packets.
  void packetize(const std::vector<std::span<const unsigned char>>& nal_units, std::uint32_t rtp_timestamp,
                 const PacketSink& emit);

 private:
  void begin_packet();
  void add_fragments(std::span<const unsigned char> nal);
  std::size_t add_aggregate(const std::vector<std::span<const unsigned char>>& nal_units, std::size_t first);

  PacketizerSettings settings_;
  std::size_t payload_limit_bytes_;
  std::uint16_t sequence_;
  std::vector<unsigned char> bytes_;
  std::vector<std::pair<std::size_t, std::size_t>> packets_;  // offset, size in bytes_
};

// Appends the NAL units of `payloads` (one access unit, in extended sequence
// order, without duplicates) to *frame, as reassemble_frame does for H.264:
// an FU NAL unit with a fragment missing is dropped, or with `keep_partial`
// kept up to the hole; frame->idr notes an IRAP picture. Fails with *error
// ("record N ...") on a payload that breaks the format, uses DONL-less
// unsupported types (PACI) or is shorter than its header.
bool reassemble_h265_frame(std::span<const ArrivedPayload> payloads, bool keep_partial, ReassembledFrame* frame,
                           std::string* error);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_RTP_H265_H_
