// SPDX-License-Identifier: GPL-3.0-or-later
// The sizes and type numbers of the Ethernet, IPv4, IPv6 and UDP headers, in
// one place for the code that takes captured frames apart (packet_dissector)
// and the code that builds them (pcap_export).
#ifndef QUILLON_TOOLS_STREAM_FRAME_HEADERS_H_
#define QUILLON_TOOLS_STREAM_FRAME_HEADERS_H_

#include <cstddef>
#include <cstdint>

namespace quillon::stream {

constexpr std::size_t kEthernetHeaderBytes = 14;  // two MAC addresses, EtherType
constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeIpv6 = 0x86dd;
constexpr std::size_t kIpv4HeaderBytes = 20;  // without options
constexpr std::size_t kIpv6HeaderBytes = 40;  // without extension headers
constexpr std::uint8_t kProtocolUdp = 17;     // IPv4 protocol, IPv6 next header
constexpr std::size_t kUdpHeaderBytes = 8;
// The 16-bit IPv4 total length less the two headers.
constexpr std::size_t kMaxUdpPayloadBytes = 65535 - kIpv4HeaderBytes - kUdpHeaderBytes;

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_FRAME_HEADERS_H_
