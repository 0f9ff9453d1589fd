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

#include "tools/stream/rtp_header.h"
#include "tools/video/annexb_reader.h"
#include "tools/video/video_test_support.h"

namespace quillon::video::testing {
namespace {

using Packets = std::vector<std::vector<unsigned char>>;

// The RTP packets (RTCP left out) that libavformat's muxer makes of `units`.
Packets libavformat_packets(const std::vector<AccessUnit>& units, int mtu) {
  Packets packets;
  AVFormatContext* muxer = nullptr;
  EXPECT_GE(avformat_alloc_output_context2(&muxer, nullptr, "rtp", "rtp://127.0.0.1:5004"), 0);
  if (muxer == nullptr) return packets;
  const int buffer_bytes = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_bytes));
  // Each packet is flushed on its own, so every write is one packet.
  muxer->pb = avio_alloc_context(
      buffer, buffer_bytes, 1, &packets, nullptr,
      [](void* opaque, std::uint8_t* bytes, int size) {
        if (!tools::looks_like_rtcp(bytes, static_cast<std::size_t>(size))) {
          static_cast<Packets*>(opaque)->emplace_back(bytes, bytes + size);
        }
        return size;
      },
      nullptr);
  muxer->pb->max_packet_size = mtu;
  muxer->packet_size = static_cast<unsigned>(mtu);
  AVStream* stream = avformat_new_stream(muxer, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_H264;
  stream->codecpar->width = 176;
  stream->codecpar->height = 144;
  stream->time_base = {1, 90000};
  EXPECT_GE(avformat_write_header(muxer, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  for (std::size_t u = 0; u < units.size(); ++u) {
    std::vector<unsigned char> bytes;
    for (const NalUnit& nal : units[u].nal_units) append_annexb(nal, &bytes);
    packet->data = bytes.data();
    packet->size = static_cast<int>(bytes.size());
    packet->pts = packet->dts = av_rescale_q(static_cast<std::int64_t>(u) * 6000, {1, 90000}, stream->time_base);
    EXPECT_GE(av_write_frame(muxer, packet), 0);
  }
  av_write_frame(muxer, nullptr);
  av_write_trailer(muxer);
  av_packet_free(&packet);
  av_freep(&muxer->pb->buffer);
  avio_context_free(&muxer->pb);
  avformat_free_context(muxer);
  return packets;
}

// Each FU-A packet as "type:bytes", in order.
std::vector<std::string> fragments(const Packets& packets) {
  std::vector<std::string> found;
  for (const auto& packet : packets) {
    const unsigned char* payload = packet.data() + tools::kRtpHeaderBytes;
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
