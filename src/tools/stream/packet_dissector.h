// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the UDP datagram in one captured frame: Ethernet (with 802.1Q and
// 802.1ad VLAN tags), Linux cooked capture v1 and v2, BSD loopback and raw IP
// link layers; IPv4 (header options, fragments) and IPv6 (extension headers).
// Every field is bounds-checked against the captured bytes.
#ifndef QUILLON_TOOLS_STREAM_PACKET_DISSECTOR_H_
#define QUILLON_TOOLS_STREAM_PACKET_DISSECTOR_H_

#include <cstddef>
#include <cstdint>

namespace quillon::stream {

enum class LinkLayer {
  kEthernet,
  kLinuxCooked,   // SLL, 16-byte header
  kLinuxCooked2,  // SLL2, 20-byte header
  kLoopback,      // 4-byte address family, then IP
  kRawIp,         // IPv4 or IPv6, told apart by the version field
};

enum class DissectStatus {
  kUdp,            // *datagram describes a whole UDP datagram
  kNotUdp,         // not IP, or IP carrying something else
  kLaterFragment,  // an IP fragment other than the first: no UDP header
  kTruncated,      // fewer bytes captured than the headers announce
  kMalformed,      // a header contradicts itself (length below its minimum)
};

struct UdpDatagram {
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  const unsigned char* payload = nullptr;  // points into the frame
  std::size_t payload_bytes = 0;
};

// Looks for a UDP datagram in `frame` (the `captured_bytes` bytes that were
// captured). On kUdp *datagram points into `frame`, which must outlive it.
DissectStatus dissect_frame(LinkLayer link, const unsigned char* frame,
                            std::size_t captured_bytes, UdpDatagram* datagram);

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_PACKET_DISSECTOR_H_
