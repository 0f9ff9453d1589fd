// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rtp/rtp_header.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::rtp {
namespace {

// Checks the RTP header code on hand-made byte arrays: parsing, refusal, a write and parse round
// trip, and the RTCP test. Expected values are spelled out field by field, so a wrong shift or
// mask shows up as a differing member.
TEST(StreamToolRtpHeaderTest, ParsesEveryFieldOfAVersion2Header) {
  // 0xb3 is 10 1 1 0011 in binary: version 2, padding, extension, three CSRCs. 0xe1 is the marker
  // plus 0x61. The thirteenth byte lies past the header and must not matter.
  const unsigned char packet[] = {0xb3, 0xe1, 0x12, 0x34, 0xde, 0xad, 0xbe,
                                  0xef, 0x01, 0x02, 0x03, 0x04, 0xff};
  RtpHeader header;
  ASSERT_TRUE(parse_rtp_header(packet, sizeof packet, &header));
  EXPECT_EQ(header, (RtpHeader{.version = 2,
                               .padding = true,
                               .extension = true,
                               .csrc_count = 3,
                               .marker = true,
                               .payload_type = 0x61,
                               .sequence = 0x1234,
                               .rtp_timestamp = 0xdeadbeef,
                               .ssrc = 0x01020304}));
}

TEST(StreamToolRtpHeaderTest, RejectsShortPacketsAndOtherVersions) {
  // The eleven-byte case starts with a valid version, so only its length can refuse it; the
  // version cases are 12 bytes long, so only the version can.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"eleven bytes", std::string("\x80\x60", 2) + std::string(9, '\0')},
      {"version 0", std::string(12, '\0')},
      {"version 1", "\x40" + std::string(11, '\0')},
      {"version 3", "\xc0" + std::string(11, '\0')},
  };
  for (const Case& c : cases) {
    RtpHeader header;
    EXPECT_FALSE(parse_rtp_header(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                  c.bytes.size(), &header))
        << c.name;
  }
}

TEST(StreamToolRtpHeaderTest, WrittenHeaderParsesBack) {
  const RtpHeader written{.version = 2,
                          .marker = true,
                          .payload_type = 97,
                          .sequence = 65535,
                          .rtp_timestamp = 4000000000u,
                          .ssrc = 0xcafef00d};
  unsigned char bytes[12];
  write_rtp_header(written, bytes);
  RtpHeader read;
  ASSERT_TRUE(parse_rtp_header(bytes, sizeof bytes, &read));
  EXPECT_EQ(read, written);  // version 2, no padding, extension or CSRCs
}

TEST(StreamToolRtpHeaderTest, TellsRtcpPacketTypes) {
  const unsigned char sender_report[] = {0x80, 200};
  const unsigned char bye[] = {0x80, 203};
  const unsigned char rtp_marker_pt96[] = {0x80, 0xe0};  // marker + PT 96
  EXPECT_TRUE(looks_like_rtcp(sender_report, 2));
  EXPECT_TRUE(looks_like_rtcp(bye, 2));
  EXPECT_FALSE(looks_like_rtcp(rtp_marker_pt96, 2));
  // At length 1 the type byte is outside the packet, though the array holds it.
  EXPECT_FALSE(looks_like_rtcp(sender_report, 1));
}

}  // namespace
}  // namespace quillon::rtp
