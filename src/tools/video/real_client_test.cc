// SPDX-License-Identifier: GPL-3.0-or-later
// Streams that real clients take, over UDP on 127.0.0.1 only: ffmpeg plays
// what quillon-stream send sends, as the SDP of packetize --sdp describes
// it, and quillon-stream receive records what ffmpeg's RTP muxer sends.
// Counts and durations are bounded; skipped where ffmpeg is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "support/loopback_ports.h"
#include "support/video/video_fixtures.h"
#include "tools/rtp/rtp_header.h"
#include "tools/video/annexb_reader.h"

namespace quillon::video::testing {
namespace {

using quillon::testing::RunningProgram;
using quillon::testing::RunOptions;

RunResult run_stream(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUILLON_STREAM_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return quillon::testing::run_program(dir, argv);
}

std::vector<std::string> nal_units_of(const std::string& annexb, bool with_parameter_sets) {
  const std::vector<unsigned char> bytes(annexb.begin(), annexb.end());
  std::vector<NalUnit> units;
  std::string error;
  EXPECT_TRUE(split_annexb(bytes, &units, &error)) << error;
  std::vector<std::string> found;
  for (const NalUnit& nal : units) {
    if (with_parameter_sets || (nal_type(nal) != kNalSps && nal_type(nal) != kNalPps)) {
      found.emplace_back(nal.begin(), nal.end());
    }
  }
  return found;
}

std::string pictures(const std::string& y4m) { return y4m.substr(y4m.find('\n')); }

class RealClientTest : public VideoProgramTest {};

TEST_F(RealClientTest, FfmpegPlaysWhatIsSentAsTheSessionDescriptionSays) {
  take({"clip.264"});
  const int port = quillon::testing::free_loopback_udp_port_pair();
  ASSERT_NE(port, 0);
  ASSERT_EQ(run_video(dir_, {"packetize", "clip.264", "-o", "sent.rtp", "--sdp", "stream.sdp", "--sdp-address",
                             "127.0.0.1:" + std::to_string(port)}).exit_status, 0);
  // ffmpeg's parser ends a frame when the next one begins: an access unit
  // delimiter after the stream ends the last.
  RtpPacketStream stream;
  std::string error;
  ASSERT_TRUE(load_rtp_stream(dir_.path_of("sent.rtp"), false, &stream, &error)) << error;
  const RtpPacket& last = stream.packets.back();
  rtp::RtpHeader header = last.header;
  ++header.sequence;
  header.rtp_timestamp += 6000;
  unsigned char delimiter[rtp::kRtpHeaderBytes + 2] = {};
  rtp::write_rtp_header(header, delimiter);
  delimiter[rtp::kRtpHeaderBytes] = kNalAccessUnitDelimiter;
  delimiter[rtp::kRtpHeaderBytes + 1] = 0xf0;
  append_rtp_record(delimiter, last.record_ms + 67, &stream);
  dir_.write("played.rtp", std::string(stream.bytes.begin(), stream.bytes.end()));
  // One decoding thread, so that a frame leaves the decoder once its data is
  // in. ffmpeg retries a read that times out (its listen timeout, 2 s) until
  // it is told to stop: SIGINT once all is sent; killed after 20 s at the latest.
  RunOptions bounded;
  bounded.timeout_seconds = 20;
  RunningProgram player(dir_, {find_ffmpeg(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                               "-protocol_whitelist", "file,udp,rtp", "-listen_timeout", "2", "-threads", "1", "-i", "stream.sdp",
                               "-vsync", "passthrough", "-f", "yuv4mpegpipe", "played.y4m"},
                        bounded);
  ASSERT_TRUE(quillon::testing::wait_until_loopback_udp_port_bound(port));
  // ffmpeg binds the port before it reads from it for good: what comes
  // earlier is lost with a socket it closes. Give it time.
  ::usleep(1'000'000);
  const RunResult sent = run_stream(dir_, {"send", "played.rtp", "--to", "127.0.0.1:" + std::to_string(port),
                                           "--speed", "4"});
  ASSERT_EQ(sent.exit_status, 0) << sent.err;
  EXPECT_NE(sent.out.find("datagrams sent                 94\n"), std::string::npos) << sent.out;
  ASSERT_EQ(run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "sent.rtp", "--y4m", "shown.y4m"})
                .exit_status, 0);
  const std::string shown = *dir_.read("shown.y4m");
  ::kill(player.pid(), SIGINT);
  const RunResult played = player.wait();
  EXPECT_EQ(played.exit_status, 255) << played.err;  // ffmpeg's status after SIGINT
  const std::string got = dir_.read("played.y4m").value_or("\n");
  EXPECT_TRUE(pictures(got) == pictures(shown)) << "ffmpeg played " << got.size() << " bytes, evaluate showed "
                                                << shown.size();
}

TEST_F(RealClientTest, WhatFfmpegsMuxerSendsIsRecordedWhole) {
  take({"clip.mp4"});
  const int port = quillon::testing::free_loopback_udp_port_pair();
  ASSERT_NE(port, 0);
  RunOptions bounded;
  bounded.timeout_seconds = 20;
  RunningProgram recorder(dir_, {QUILLON_STREAM_BINARY, "receive", "--listen", "127.0.0.1:" + std::to_string(port),
                                 "-o", "recorded.rtp", "--duration", "4"},
                          bounded);
  ASSERT_TRUE(quillon::testing::wait_until_loopback_udp_port_bound(port));
  ASSERT_TRUE(run_ffmpeg(dir_, {"-re", "-i", "clip.mp4", "-c", "copy", "-f", "rtp",
                                "rtp://127.0.0.1:" + std::to_string(port)}));
  const RunResult recorded = recorder.wait();
  ASSERT_EQ(recorded.exit_status, 0) << recorded.err;
  // ffmpeg sends its RTCP to the next port: none arrives here.
  EXPECT_NE(recorded.out.find("RTCP left out                   0\n"), std::string::npos) << recorded.out;
  ASSERT_EQ(run_video(dir_, {"depacketize", "recorded.rtp", "-o", "recorded.264"}).exit_status, 0);
  ASSERT_TRUE(run_ffmpeg(dir_, {"-i", "clip.mp4", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                                "clip.264"}));
  // The muxer sends the parameter sets in the SDP only: the rest are the clip's NAL units.
  const std::vector<std::string> theirs = nal_units_of(*dir_.read("clip.264"), false);
  const std::vector<std::string> ours = nal_units_of(*dir_.read("recorded.264"), false);
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_TRUE(ours == theirs);
}

}  // namespace
}  // namespace quillon::video::testing
