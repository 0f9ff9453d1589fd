/*
 * Checks RTP header parsing and writing, and the test that tells RTCP from RTP, on small byte
 * arrays built by hand. Parsing is tried on known bits and on input it must refuse, then on the
 * writer's own output. The tests share no state and can run in any order.
 */
#include "tools/stream/rtp_header.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::tools {
namespace {

TEST(StreamToolRtpHeaderTest, ParsesEveryFieldOfAVersion2Header) {
  // 0xb3 is 10 1 1 0011 in bits: version 2, padding, extension and 3 CSRCs. 0xe1 is the marker bit
  // plus type 0x61. The CSRC entries themselves are absent, yet parsing succeeds.
  const unsigned char packet[] = {0xb3, 0xe1, 0x12, 0x34, 0xde, 0xad, 0xbe,
                                  0xef, 0x01, 0x02, 0x03, 0x04, 0xff};
  RtpHeader header;
  ASSERT_TRUE(parse_rtp_header(packet, sizeof packet, &header));
  EXPECT_EQ(header.version, 2u);
  EXPECT_TRUE(header.padding);
  EXPECT_TRUE(header.extension);
  EXPECT_EQ(header.csrc_count, 3u);
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(header.payload_type, 0x61u);
  EXPECT_EQ(header.sequence, 0x1234);
  EXPECT_EQ(header.rtp_timestamp, 0xdeadbeefu);
  EXPECT_EQ(header.ssrc, 0x01020304u);
}

TEST(StreamToolRtpHeaderTest, RejectsShortPacketsAndOtherVersions) {
  // The eleven-byte case has valid version bits, so its length alone must cause the refusal; the
  // 12-byte cases fail on the version alone.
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
  RtpHeader written;
  written.marker = true;
  written.payload_type = 97;
  // The largest sequence number, and below it a timestamp above 2^31, would expose a narrowed or
  // signed field.
  written.sequence = 65535;
  written.rtp_timestamp = 4000000000u;
  written.ssrc = 0xcafef00d;
  unsigned char bytes[12];
  write_rtp_header(written, bytes);
  RtpHeader read;
  ASSERT_TRUE(parse_rtp_header(bytes, sizeof bytes, &read));
  EXPECT_EQ(read.version, 2u);
  EXPECT_FALSE(read.padding || read.extension || read.csrc_count != 0);
  EXPECT_TRUE(read.marker);
  EXPECT_EQ(read.payload_type, 97u);
  EXPECT_EQ(read.sequence, 65535);
  EXPECT_EQ(read.rtp_timestamp, 4000000000u);
  EXPECT_EQ(read.ssrc, 0xcafef00du);
}

TEST(StreamToolRtpHeaderTest, TellsRtcpPacketTypes) {
  // Read as RTP, 200 would be the marker plus type 72, while 0xe0 is 224, outside the RTCP types.
  const unsigned char sender_report[] = {0x80, 200};
  const unsigned char bye[] = {0x80, 203};
  const unsigned char rtp_marker_pt96[] = {0x80, 0xe0};  // marker + PT 96
  EXPECT_TRUE(looks_like_rtcp(sender_report, 2));
  EXPECT_TRUE(looks_like_rtcp(bye, 2));
  EXPECT_FALSE(looks_like_rtcp(rtp_marker_pt96, 2));
  // One byte does not reach the packet type, so the answer must be no.
  EXPECT_FALSE(looks_like_rtcp(sender_report, 1));
}

}  // namespace
}  // namespace quillon::tools
