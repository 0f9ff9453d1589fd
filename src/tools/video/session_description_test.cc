// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/session_description.h"

#include <gtest/gtest.h>

namespace quillon::video {
namespace {

// Checks the whole SDP text for one H.264 stream, then the address parsing that feeds it. One
// description is carried through: parse_sdp_address fills host and port, distinct_parameter_sets
// drops the repeats, and session_description_text turns the result into lines. Bytes 1 to 3 of the
// SPS, 42 c0 0a, come back as profile-level-id, and both sets return in base64.
TEST(SessionDescriptionTest, NamesTheStreamAsPlayersReadIt) {
  const unsigned char sps[] = {0x67, 0x42, 0xc0, 0x0a, 0xf4, 0x16, 0x27, 0x20};
  const unsigned char pps[] = {0x68, 0xce, 0x3c, 0x80};
  AccessUnit first;
  first.nal_units = {sps, pps};
  AccessUnit again;  // the same parameter sets repeated are named once
  again.nal_units = {sps, pps};
  SessionDescription description;
  std::string error;
  ASSERT_TRUE(parse_sdp_address("127.0.0.1:5006", &description.host, &description.port, &error));
  description.payload_type = 97;
  description.parameter_sets = distinct_parameter_sets({first, again});
  EXPECT_EQ(session_description_text(description),
            "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=quillon-video\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=video 5006 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\n"
            "a=fmtp:97 packetization-mode=1; profile-level-id=42c00a; sprop-parameter-sets=Z0LACvQWJyA=,aM48gA==\r\n");
  // Only host and port change here; the brackets are dropped and the address selects IP6 in the c=
  // line.
  ASSERT_TRUE(parse_sdp_address("[::1]:5004", &description.host, &description.port, &error));
  EXPECT_NE(session_description_text(description).find("c=IN IP6 ::1\r\n"), std::string::npos);
  // In turn: a name, no port, port 0, a port past 65535, and an address of three parts.
  for (const char* bad : {"localhost:5004", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", "1.2.3:4"}) {
    EXPECT_FALSE(parse_sdp_address(bad, &description.host, &description.port, &error)) << bad;
    EXPECT_EQ(error, std::string("--sdp-address ") + bad + " is not a numeric address and port, such as 127.0.0.1:5004");
  }
}

}  // namespace
}  // namespace quillon::video
