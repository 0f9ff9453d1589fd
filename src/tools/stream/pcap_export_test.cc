// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/pcap_export.h"

#include <gtest/gtest.h>

#include <string>

#include "quillon/rtp_stream_file.h"
#include "tools/rtp/rtp_header.h"
#include "tools/stream/packet_dissector.h"
#include "tools/stream/pcapng_blocks.h"

namespace quillon::stream {
namespace {

// The checksum bytes are zero while summing, so the result is the value a sender stores there. The
// words add up to 0x2479c; folding the carry gives 0x479e, and inverting that gives 0xb861.
TEST(StreamToolPcapExportTest, InternetChecksumOfAKnownHeader) {
  // A textbook IPv4 header whose checksum field (bytes 10-11) holds 0xb861.
  const unsigned char header[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40,
                                    0x00, 0x40, 0x11, 0x00, 0x00, 0xc0, 0xa8,
                                    0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
  EXPECT_EQ(internet_checksum(header, sizeof header), 0xb861);
}

TEST(StreamToolPcapExportTest, FramesCarryValidHeadersAndTheUnchangedPacket) {
  const UdpEndpoints endpoints{.source_address = 0xc0a80001,
                               .destination_address = 0xc0a800c7,
                               .source_port = 40000,
                               .destination_port = 5004};
  // Odd sizes leave a last byte without a partner in the 16-bit sum. 65507 is the limit: with 20
  // bytes of IPv4 and 8 of UDP header it fills the 16-bit total length, 65535.
  for (std::size_t size : {0u, 1u, 12u, 13u, 1400u, 65507u}) {
    std::string packet(size, '\0');
    for (std::size_t i = 0; i < size; ++i) packet[i] = static_cast<char>(i * 7 + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(packet.data());
    const std::vector<unsigned char> frame = build_udp_frame(endpoints, 77, bytes, size);
    // Small frames are not padded to the Ethernet minimum: an empty payload gives exactly 42
    // bytes.
    ASSERT_EQ(frame.size(), 14 + 20 + 8 + size);
    const unsigned char* ip = frame.data() + 14;
    EXPECT_EQ(internet_checksum(ip, 20), 0) << size;  // a valid header sums to 0
    EXPECT_EQ(rtp::read_be16(ip + 2), 28 + size) << size;
    EXPECT_EQ(rtp::read_be16(ip + 4), 77) << size;
    // UDP checksum over pseudo-header and datagram also verifies to 0.
    const unsigned char* udp = ip + 20;
    // The pseudo-header enters as plain numbers: both addresses split into 16-bit halves, protocol
    // 17 for UDP and the datagram length. Carries may pile up in the upper half, since the
    // checksum folds them at the end.
    const std::uint32_t pseudo = 0xc0a8 + 0x0001 + 0xc0a8 + 0x00c7 + 17 + 8 + size;
    EXPECT_EQ(internet_checksum(udp, 8 + size, pseudo), 0) << size;

    UdpDatagram datagram;
    // Reading the frame back with the dissector that the import uses ties the two directions
    // together.
    ASSERT_EQ(dissect_frame(LinkLayer::kEthernet, frame.data(), frame.size(), &datagram),
              DissectStatus::kUdp)
        << size;
    EXPECT_EQ(datagram.source_port, 40000);
    EXPECT_EQ(datagram.destination_port, 5004);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(datagram.payload),
                          datagram.payload_bytes),
              packet)
        << size;
  }
}

TEST(StreamToolPcapExportTest, PcapngBlocksAreFramedAndPadded) {
  const std::vector<unsigned char> section = pcapng_section_header();
  // 8 bytes of type and length, 4 of magic, 4 of version, 8 of section length and the closing
  // 4-byte length.
  ASSERT_EQ(section.size(), 28u);
  EXPECT_EQ(decode_le32(section.data()), 0x0A0D0D0A);
  EXPECT_EQ(decode_le32(section.data() + 8), 0x1A2B3C4D);
  const std::vector<unsigned char> interface = pcapng_interface_description(1, 262144);
  ASSERT_EQ(interface.size(), 20u);
  EXPECT_EQ(decode_le32(interface.data() + 12), 262144);
  // These sizes cover no padding (0 and 4) and padding of 3 or 1 bytes (1, 5 and 3).
  for (std::size_t size : {0u, 1u, 3u, 4u, 5u}) {
    const std::vector<unsigned char> frame(size, 0xAB);
    // The two halves of the time differ, 1 and 7, so swapped words would show.
    const std::vector<unsigned char> packet =
        pcapng_enhanced_packet((std::uint64_t{1} << 32) + 7, frame.data(), size);
    // 28 bytes precede the frame and 4 follow its padding: size 1 gives 36, size 5 gives 40.
    const std::size_t total = 32 + (size + 3) / 4 * 4;
    ASSERT_EQ(packet.size(), total) << size;
    EXPECT_EQ(decode_le32(packet.data() + 4), static_cast<std::int32_t>(total)) << size;
    EXPECT_EQ(decode_le32(packet.data() + total - 4), static_cast<std::int32_t>(total)) << size;
    EXPECT_EQ(decode_le32(packet.data() + 12), 1) << size;  // time, high word
    EXPECT_EQ(decode_le32(packet.data() + 16), 7) << size;  // time, low word
    EXPECT_EQ(decode_le32(packet.data() + 20), static_cast<std::int32_t>(size)) << size;
  }
}

}  // namespace
}  // namespace quillon::stream
