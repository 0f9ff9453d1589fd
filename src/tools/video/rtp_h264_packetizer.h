// SPDX-License-Identifier: GPL-3.0-or-later
// RTP payload format for H.264 (RFC 6184), packetization mode 1, sending side:
// each NAL unit in a packet of its own when it fits, in FU-A fragments when it
// does not, and, when asked, runs of small NAL units of one access unit
// aggregated into STAP-A packets. The marker bit is set on the last packet of
// each access unit; all packets of a unit share its RTP timestamp.
#ifndef QUILLON_TOOLS_VIDEO_RTP_H264_PACKETIZER_H_
#define QUILLON_TOOLS_VIDEO_RTP_H264_PACKETIZER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "tools/video/annexb_reader.h"

namespace quillon::video {

// Smallest MTU that leaves room for an FU-A fragment of at least one byte.
constexpr std::size_t kMinimumMtuBytes = 12 + 2 + 1;
// Largest RTP packet one UDP datagram over IPv4 carries: 65535 less the IP
// header (20 bytes) and the UDP header (8).
constexpr std::size_t kLargestMtuBytes = 65507;

struct PacketizerSettings {
  std::size_t mtu_bytes = 1400;  // largest RTP packet, its 12-byte header included
  unsigned payload_type = 96;
  std::uint32_t ssrc = 0;
  std::uint16_t first_sequence = 0;
  bool stap_a = false;  // aggregate small NAL units
};

using PacketSink = std::function<void(std::span<const unsigned char> packet)>;

// Writes the RTP header of each packet of one access unit laid out in *bytes
// (offset and size in `packets`, 12 bytes left free at each offset): the next
// sequence numbers from *sequence, the unit's time stamp, the marker on the
// last packet; then hands each packet to `emit`, in order. Both payload
// formats end an access unit so.
void emit_access_unit(const PacketizerSettings& settings, std::uint32_t rtp_timestamp,
                      std::vector<unsigned char>* bytes,
                      const std::vector<std::pair<std::size_t, std::size_t>>& packets,
                      std::uint16_t* sequence, const PacketSink& emit);

// Both payload formats put a 16-bit size field in front of each NAL unit of an
// aggregation packet (H.264 STAP-A, H.265 AP).
inline constexpr std::size_t kAggregatedSizeBytes = 2;

// Appends NAL units from `first` on to *bytes, each behind its size field, while the payload, *used_bytes so
// far, stays within `limit_bytes`; `take(nal)` sees each unit appended.
// Returns how many it appended.
template <typename Take>
std::size_t append_aggregated(const std::vector<NalUnit>& nal_units, std::size_t first,
                              std::size_t limit_bytes, std::size_t* used_bytes,
                              std::vector<unsigned char>* bytes, Take take) {
  std::size_t count = 0;
  for (std::size_t i = first; i < nal_units.size(); ++i) {
    const NalUnit nal = nal_units[i];
    if (*used_bytes + kAggregatedSizeBytes + nal.size() > limit_bytes) break;
    bytes->push_back(static_cast<unsigned char>(nal.size() >> 8));
    bytes->push_back(static_cast<unsigned char>(nal.size()));
    bytes->insert(bytes->end(), nal.begin(), nal.end());
    take(nal);
    *used_bytes += kAggregatedSizeBytes + nal.size();
    ++count;
  }
  return count;
}

class RtpH264Packetizer {
 public:
  // REQUIRES: settings.mtu_bytes >= kMinimumMtuBytes, payload_type < 128.
  explicit RtpH264Packetizer(const PacketizerSettings& settings);

  // Hands every RTP packet of `unit`, in order, to `emit`. The span is valid
  // only during the call.
  void packetize(const AccessUnit& unit, std::uint32_t rtp_timestamp, const PacketSink& emit);

  std::uint16_t next_sequence() const { return sequence_; }

 private:
  void begin_packet();
  void add_single(NalUnit nal);
  void add_fragments(NalUnit nal);
  std::size_t add_aggregate(const std::vector<NalUnit>& nal_units, std::size_t first);

  PacketizerSettings settings_;
  std::size_t payload_limit_bytes_;  // payload bytes that fit behind the header
  std::uint16_t sequence_;
  std::vector<unsigned char> bytes_;                         // packets of the unit
  std::vector<std::pair<std::size_t, std::size_t>> packets_;  // offset, size in bytes_
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_RTP_H264_PACKETIZER_H_
