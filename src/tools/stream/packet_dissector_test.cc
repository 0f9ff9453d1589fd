// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/packet_dissector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::stream {
namespace {

using Bytes = std::string;

// Builds frames from nested helpers, innermost first: udp wraps a payload, ipv4 or ipv6 wraps
// that, and ethernet, sll or sll2 adds a link header. Two table-driven tests pass the frames to
// dissect_frame, one expecting the ports and payload back, the other a particular status. The
// checksum fields stay zero, since the dissector does not read them.
Bytes be16(unsigned value) {
  return Bytes{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
}

// length_change alters only the length field, never the bytes. With the 20-byte kRtp and a change
// of 100 the header announces 128 bytes while 28 are present; an empty payload and -1 announce 7,
// below the minimum.
Bytes udp(unsigned source_port, unsigned destination_port, const Bytes& payload,
          int length_change = 0) {
  return be16(source_port) + be16(destination_port) +
         be16(static_cast<unsigned>(8 + static_cast<int>(payload.size()) + length_change)) +
         be16(0) + payload;
}

// IPv4 with `option_words` 4-byte words of options and the given flags/offset.
Bytes ipv4(const Bytes& payload, unsigned protocol = 17, unsigned fragment_field = 0x4000,
           unsigned option_words = 0) {
  const unsigned header_bytes = 20 + 4 * option_words;
  Bytes header;
  // Version and header length share this byte: three option words give 0x48, a header of 32 bytes.
  // More than 10 option words would overflow the nibble.
  header += static_cast<char>(0x40 | (5 + option_words));
  header += '\0';
  header += be16(header_bytes + static_cast<unsigned>(payload.size()));
  header += be16(1) + be16(fragment_field);
  header += static_cast<char>(64);
  header += static_cast<char>(protocol);
  // The explicit length of 8 is needed because the addresses contain zero bytes, at which a plain
  // C string would end.
  header += be16(0) + Bytes("\x0a\x00\x00\x01\x0a\x00\x00\x02", 8);
  header += Bytes(4 * option_words, '\x01');  // NOP options
  return header + payload;
}

Bytes ipv6(unsigned next_header, const Bytes& payload) {
  Bytes header("\x60\x00\x00\x00", 4);
  header += be16(static_cast<unsigned>(payload.size()));
  header += static_cast<char>(next_header);
  header += static_cast<char>(64);
  // Source and destination address together, 16 bytes each.
  header += Bytes(32, '\x20');
  return header + payload;
}

// An IPv6 extension header of 8 bytes (hop-by-hop, routing, destination).
Bytes extension(unsigned next_header) {
  // next_header names what follows this header, not the header itself; its own type stands in the
  // header before it. The zero length byte stands for 8 bytes in all.
  return Bytes{static_cast<char>(next_header), '\0'} + Bytes(6, '\0');
}

Bytes ipv6_fragment(unsigned next_header, unsigned offset_units, bool more) {
  // The offset counts 8-byte units and sits above three low bits, the last of which is the
  // more-fragments flag: 3 units without the flag give 0x0018.
  return Bytes{static_cast<char>(next_header), '\0'} + be16((offset_units << 3) | (more ? 1 : 0)) +
         Bytes(4, '\x07');
}

Bytes ethernet(unsigned ether_type, const Bytes& payload, const std::vector<unsigned>& tags = {}) {
  Bytes frame(12, '\x02');
  // Each tag puts its type where the EtherType would stand, followed by a control value of 100, so
  // the real EtherType moves behind the last tag.
  for (unsigned tpid : tags) frame += be16(tpid) + be16(100);
  return frame + be16(ether_type) + payload;
}

Bytes sll(unsigned protocol, const Bytes& payload) {
  // The protocol fills the last two bytes of the 16-byte header, whereas sll2 has it in the first
  // two of 20.
  return Bytes(14, '\0') + be16(protocol) + payload;
}

Bytes sll2(unsigned protocol, const Bytes& payload) {
  return be16(protocol) + Bytes(18, '\0') + payload;
}

// Twenty bytes: two that start an RTP version 2 header and 18 of filler, which the dissector
// passes through uninterpreted.
const Bytes kRtp = "\x80\x60" + Bytes(18, 'r');

TEST(StreamToolDissectorTest, FindsTheUdpPayloadUnderEveryLinkAndIpLayer) {
  const Bytes datagram = udp(4000, 5004, kRtp);
  struct Case {
    const char* name;
    LinkLayer link;
    Bytes frame;
  } cases[] = {
      {"ethernet ipv4", LinkLayer::kEthernet, ethernet(0x0800, ipv4(datagram))},
      {"ethernet padding after the datagram", LinkLayer::kEthernet,
       ethernet(0x0800, ipv4(datagram) + Bytes(6, '\0'))},
      {"802.1Q tag", LinkLayer::kEthernet, ethernet(0x0800, ipv4(datagram), {0x8100})},
      {"QinQ tags", LinkLayer::kEthernet, ethernet(0x0800, ipv4(datagram), {0x88a8, 0x8100})},
      {"ipv4 options", LinkLayer::kEthernet, ethernet(0x0800, ipv4(datagram, 17, 0x4000, 3))},
      {"ipv4 without don't-fragment", LinkLayer::kEthernet,
       ethernet(0x0800, ipv4(datagram, 17, 0))},
      {"ethernet ipv6", LinkLayer::kEthernet, ethernet(0x86dd, ipv6(17, datagram))},
      {"ipv6 extension headers", LinkLayer::kRawIp,
       ipv6(0, extension(60) + extension(44) + ipv6_fragment(17, 0, false) + datagram)},
      {"linux cooked", LinkLayer::kLinuxCooked, sll(0x0800, ipv4(datagram))},
      {"linux cooked v2", LinkLayer::kLinuxCooked2, sll2(0x86dd, ipv6(17, datagram))},
      {"loopback", LinkLayer::kLoopback, Bytes("\x02\0\0\0", 4) + ipv4(datagram)},
      {"raw ipv4", LinkLayer::kRawIp, ipv4(datagram)},
  };
  for (const Case& c : cases) {
    UdpDatagram found;
    // A failure has to end the test here, because found.payload is still null unless the status is
    // kUdp.
    ASSERT_EQ(dissect_frame(c.link, reinterpret_cast<const unsigned char*>(c.frame.data()),
                            c.frame.size(), &found),
              DissectStatus::kUdp)
        << c.name;
    EXPECT_EQ(found.source_port, 4000) << c.name;
    EXPECT_EQ(found.destination_port, 5004) << c.name;
    // Comparing whole strings checks the length too, so the case with six padding bytes fails if
    // any of them reach the payload.
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(found.payload), found.payload_bytes), kRtp)
        << c.name;
  }
}

TEST(StreamToolDissectorTest, SkipsWhatIsNotAWholeUdpDatagram) {
  const Bytes datagram = udp(4000, 5004, kRtp);
  // 62 bytes: 14 Ethernet, 20 IPv4, 8 UDP and 20 payload. With the last byte cut off, the IPv4
  // total length of 48 exceeds the 47 bytes left.
  const Bytes full = ethernet(0x0800, ipv4(datagram));
  // Each frame breaks one rule so that a single check decides the status. The first byte 0x44
  // announces a 16-byte IPv4 header, below the minimum of 20, and the extension length byte 5
  // announces 48 bytes where 8 are present.
  struct Case {
    const char* name;
    LinkLayer link;
    Bytes frame;
    DissectStatus expected;
  } cases[] = {
      {"arp", LinkLayer::kEthernet, ethernet(0x0806, Bytes(28, '\0')), DissectStatus::kNotUdp},
      {"tcp", LinkLayer::kEthernet, ethernet(0x0800, ipv4(datagram, 6)), DissectStatus::kNotUdp},
      {"ipv6 tcp", LinkLayer::kRawIp, ipv6(6, datagram), DissectStatus::kNotUdp},
      {"later ipv4 fragment", LinkLayer::kRawIp, ipv4(datagram, 17, 0x0010),
       DissectStatus::kLaterFragment},
      {"later ipv6 fragment", LinkLayer::kRawIp, ipv6(44, ipv6_fragment(17, 3, false) + datagram),
       DissectStatus::kLaterFragment},
      {"first fragment of a longer datagram", LinkLayer::kRawIp,
       ipv4(udp(4000, 5004, kRtp, 100), 17, 0x2000), DissectStatus::kTruncated},
      {"snap length cut the payload", LinkLayer::kEthernet, full.substr(0, full.size() - 1),
       DissectStatus::kTruncated},
      {"snap length cut the ip header", LinkLayer::kEthernet, full.substr(0, 14 + 19),
       DissectStatus::kTruncated},
      {"cut inside a vlan tag", LinkLayer::kEthernet, ethernet(0x0800, "", {0x8100}).substr(0, 15),
       DissectStatus::kTruncated},
      {"ethernet header only", LinkLayer::kEthernet, Bytes(10, '\0'), DissectStatus::kTruncated},
      {"ihl below 5", LinkLayer::kRawIp, "\x44" + ipv4(datagram).substr(1),
       DissectStatus::kMalformed},
      {"udp length below 8", LinkLayer::kRawIp, ipv4(udp(1, 2, "", -1)), DissectStatus::kMalformed},
      {"ipv6 extension longer than the packet", LinkLayer::kRawIp,
       ipv6(0, Bytes{'\x11', '\x05'} + Bytes(6, '\0')), DissectStatus::kTruncated},
      {"empty raw frame", LinkLayer::kRawIp, "", DissectStatus::kTruncated},
      {"ip version 5", LinkLayer::kRawIp, "\x50" + Bytes(30, '\0'), DissectStatus::kNotUdp},
  };
  for (const Case& c : cases) {
    UdpDatagram found;
    EXPECT_EQ(dissect_frame(c.link, reinterpret_cast<const unsigned char*>(c.frame.data()),
                            c.frame.size(), &found),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace quillon::stream
