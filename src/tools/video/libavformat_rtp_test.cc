// SPDX-License-Identifier: GPL-3.0-or-later
// A cross-check of the packetizer against libavformat's RTP muxer, which
// packetizes H.264 in mode 1 too (but always aggregates small NAL units and
// sends RTCP through the same output): given the same clip and MTU, both cut
// every large NAL unit into the same FU-A fragments, and with --stap-a both
// send the same number of packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "support/video/video_fixtures.h"
#include "tools/rtp/rtp_header.h"
#include "tools/video/annexb_reader.h"

namespace quillon::video::testing {
namespace {

using Packets = std::vector<std::vector<unsigned char>>;

// The RTP packets (RTCP left out) that libavformat's muxer makes of `units`.
Packets libavformat_packets(const std::vector<AccessUnit>& units, int mtu) {
  std::vector<std::vector<unsigned char>> annexb_units;
  for (const AccessUnit& unit : units) {
    annexb_units.emplace_back();
    for (const NalUnit& nal : unit.nal_units) append_annexb(nal, &annexb_units.back());
  }
  return libavformat_rtp_packets(annexb_units, AV_CODEC_ID_H264, mtu);
}

// Each FU-A packet as "type:bytes", in order.
std::vector<std::string> fragments(const Packets& packets) {
  std::vector<std::string> found;
  for (const auto& packet : packets) {
    const unsigned char* payload = packet.data() + rtp::kRtpHeaderBytes;
    if ((payload[0] & 0x1f) == kNalFuA) {
      found.push_back(std::to_string(payload[1] & 0x1f) + (payload[1] & 0x80 ? "s" : "") +
                      (payload[1] & 0x40 ? "e" : "") + ":" + std::to_string(packet.size()));
    }
  }
  return found;
}

TEST(LibavformatRtpTest, TheMuxerCutsAndCountsLikeThePacketizer) {
  const ScratchDir* inputs = video_inputs();
  if (inputs == nullptr) GTEST_SKIP() << "the ffmpeg program is missing";
  const std::string clip = *inputs->read("clip.264");
  const std::vector<unsigned char> bytes(clip.begin(), clip.end());
  std::vector<NalUnit> nal_units;
  std::vector<AccessUnit> units;
  std::string error;
  ASSERT_TRUE(split_annexb(bytes, &nal_units, &error) && group_access_units(nal_units, &units, &error));
  ScratchDir dir;
  copy_inputs(dir, {"clip.264"});
  for (bool stap_a : {false, true}) {
    std::vector<std::string> args{"packetize", "clip.264", "--fps", "15", "--mtu", "200", "-o", "sent.rtp"};
    if (stap_a) args.push_back("--stap-a");
    ASSERT_EQ(run_video(dir, args).exit_status, 0);
    RtpPacketStream ours;
    ASSERT_TRUE(load_rtp_stream(dir.path_of("sent.rtp"), false, &ours, &error)) << error;
    Packets our_packets;
    for (const RtpPacket& packet : ours.packets) our_packets.emplace_back(packet.packet.begin(), packet.packet.end());
    const Packets theirs = libavformat_packets(units, 200);
    EXPECT_FALSE(fragments(our_packets).empty());
    EXPECT_EQ(fragments(our_packets), fragments(theirs)) << "stap_a " << stap_a;
    if (stap_a) {
      EXPECT_EQ(our_packets.size(), theirs.size());
    }
  }
}

}  // namespace
}  // namespace quillon::video::testing
