// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/packet_dissector.h"

#include "tools/rtp/rtp_header.h"
#include "tools/stream/frame_headers.h"

namespace quillon::stream {

namespace {

// Peels a captured frame layer by layer: dissect_frame strips the link header, the EtherType or
// the IP version picks the IPv4 or IPv6 step, and both end in dissect_udp. The steps pass each
// other views of the remaining bytes, so nothing is copied. A status other than kUdp leaves the
// datagram untouched, because dissect_udp fills it only after its last check.
constexpr int kMaxIpv6ExtensionHeaders = 16;

// A bounded view of the bytes still to be parsed.
struct Bytes {
  const unsigned char* data;
  std::size_t size;
  // Needs n <= size: the unsigned subtraction would otherwise wrap to a huge size and defeat the
  // later bounds checks.
  Bytes skip(std::size_t n) const { return {data + n, size - n}; }
};

// The payload size comes from the UDP length field, not from the view: a length of 28 gives 20
// payload bytes, and bytes beyond it are ignored.
DissectStatus dissect_udp(Bytes ip_payload, UdpDatagram* datagram) {
  if (ip_payload.size < kUdpHeaderBytes) return DissectStatus::kTruncated;
  const std::uint16_t udp_length = rtp::read_be16(ip_payload.data + 4);
  if (udp_length < kUdpHeaderBytes) return DissectStatus::kMalformed;
  if (udp_length > ip_payload.size) return DissectStatus::kTruncated;
  datagram->source_port = rtp::read_be16(ip_payload.data);
  datagram->destination_port = rtp::read_be16(ip_payload.data + 2);
  datagram->payload = ip_payload.data + kUdpHeaderBytes;
  datagram->payload_bytes = udp_length - kUdpHeaderBytes;
  return DissectStatus::kUdp;
}

DissectStatus dissect_ipv4(Bytes packet, UdpDatagram* datagram) {
  if (packet.size < kIpv4HeaderBytes) return DissectStatus::kTruncated;
  // The low nibble counts 4-byte words: 0x45 gives 20 bytes, 0x48 gives 32 with 12 bytes of
  // options.
  const std::size_t header_bytes = (packet.data[0] & 0x0fu) * 4u;
  const std::size_t total_bytes = rtp::read_be16(packet.data + 2);
  // Tested before the captured size, so a contradictory header is reported as malformed even when
  // the capture is also short.
  if (header_bytes < kIpv4HeaderBytes || total_bytes < header_bytes) return DissectStatus::kMalformed;
  if (header_bytes > packet.size || total_bytes > packet.size) {
    return DissectStatus::kTruncated;
  }
  const std::uint16_t fragment_field = rtp::read_be16(packet.data + 6);
  // The low 13 bits are the fragment offset and the top three are flags, so 0x4000 (don't
  // fragment) passes while 0x0010 is a later fragment.
  if ((fragment_field & 0x1fff) != 0) return DissectStatus::kLaterFragment;
  if (packet.data[9] != kProtocolUdp) return DissectStatus::kNotUdp;
  // Cutting at the total length drops any link-layer padding. A first
  // fragment holds only part of the datagram, which the UDP length reveals.
  return dissect_udp({packet.data + header_bytes, total_bytes - header_bytes}, datagram);
}

DissectStatus dissect_ipv6(Bytes packet, UdpDatagram* datagram) {
  if (packet.size < kIpv6HeaderBytes) return DissectStatus::kTruncated;
  const std::size_t payload_bytes = rtp::read_be16(packet.data + 4);
  if (payload_bytes == 0) return DissectStatus::kNotUdp;  // jumbogram
  if (kIpv6HeaderBytes + payload_bytes > packet.size) return DissectStatus::kTruncated;
  std::uint8_t next_header = packet.data[6];
  Bytes rest{packet.data + kIpv6HeaderBytes, payload_bytes};
  // Allows 16 extension headers plus one more pass to see the UDP header behind them. A longer
  // chain ends as kNotUdp.
  for (int walked = 0; walked <= kMaxIpv6ExtensionHeaders; ++walked) {
    std::size_t extension_bytes = 0;
    switch (next_header) {
      case kProtocolUdp:
        return dissect_udp(rest, datagram);
      case 0:    // hop-by-hop options
      case 43:   // routing
      case 60:   // destination options
      case 135:  // mobility
        if (rest.size < 2) return DissectStatus::kTruncated;
        // The length byte counts 8-byte units after the first: 0 means 8 bytes, 5 means 48.
        extension_bytes = (rest.data[1] + 1u) * 8u;
        break;
      case 44:  // fragment
        if (rest.size < 8) return DissectStatus::kTruncated;
        // The shift drops the three low bits, including the more-fragments flag, so a first
        // fragment goes on to the UDP check.
        if ((rtp::read_be16(rest.data + 2) >> 3) != 0) return DissectStatus::kLaterFragment;
        extension_bytes = 8;
        break;
      case 51:  // authentication header
        if (rest.size < 2) return DissectStatus::kTruncated;
        // This header counts in 4-byte words, less two: a value of 4 means 24 bytes.
        extension_bytes = (rest.data[1] + 2u) * 4u;
        break;
      default:
        return DissectStatus::kNotUdp;
    }
    if (extension_bytes > rest.size) return DissectStatus::kTruncated;
    next_header = rest.data[0];
    rest = rest.skip(extension_bytes);
  }
  return DissectStatus::kNotUdp;
}

DissectStatus dissect_ip(Bytes packet, UdpDatagram* datagram) {
  if (packet.size < 1) return DissectStatus::kTruncated;
  switch (packet.data[0] >> 4) {
    case 4:
      return dissect_ipv4(packet, datagram);
    case 6:
      return dissect_ipv6(packet, datagram);
    default:
      return DissectStatus::kNotUdp;
  }
}

DissectStatus dissect_ether_type(std::uint16_t ether_type, Bytes packet,
                                 UdpDatagram* datagram) {
  switch (ether_type) {
    case kEtherTypeIpv4:
      return dissect_ipv4(packet, datagram);
    case kEtherTypeIpv6:
      return dissect_ipv6(packet, datagram);
    default:
      return DissectStatus::kNotUdp;
  }
}

DissectStatus dissect_ethernet(Bytes frame, UdpDatagram* datagram) {
  if (frame.size < kEthernetHeaderBytes) return DissectStatus::kTruncated;
  std::uint16_t ether_type = rtp::read_be16(frame.data + 12);
  Bytes rest = frame.skip(kEthernetHeaderBytes);
  // 802.1Q, 802.1ad and the old QinQ type: 4 bytes each, as many as there are.
  while (ether_type == 0x8100 || ether_type == 0x88a8 || ether_type == 0x9100) {
    // The tag's type has been read already; the 4 bytes here are its control field and the
    // EtherType that follows.
    if (rest.size < 4) return DissectStatus::kTruncated;
    ether_type = rtp::read_be16(rest.data + 2);
    rest = rest.skip(4);
  }
  return dissect_ether_type(ether_type, rest, datagram);
}

}  // namespace

DissectStatus dissect_frame(LinkLayer link, const unsigned char* frame,
                            std::size_t captured_bytes, UdpDatagram* datagram) {
  const Bytes bytes{frame, captured_bytes};
  switch (link) {
    case LinkLayer::kEthernet:
      return dissect_ethernet(bytes, datagram);
    case LinkLayer::kLinuxCooked:
      if (bytes.size < 16) return DissectStatus::kTruncated;
      return dissect_ether_type(rtp::read_be16(bytes.data + 14), bytes.skip(16), datagram);
    case LinkLayer::kLinuxCooked2:
      if (bytes.size < 20) return DissectStatus::kTruncated;
      return dissect_ether_type(rtp::read_be16(bytes.data), bytes.skip(20), datagram);
    case LinkLayer::kLoopback:
      if (bytes.size < 4) return DissectStatus::kTruncated;
      // The address family is skipped unread, and the version nibble of the IP header decides
      // instead.
      return dissect_ip(bytes.skip(4), datagram);
    case LinkLayer::kRawIp:
      return dissect_ip(bytes, datagram);
  }
  // Reached only if link holds a value outside the enumeration.
  return DissectStatus::kNotUdp;
}

}  // namespace quillon::stream
