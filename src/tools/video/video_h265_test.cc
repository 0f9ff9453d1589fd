// SPDX-License-Identifier: GPL-3.0-or-later
// H.265 through the commands end to end, on a clip that libx265 makes (B
// pyramids and an open GOP: CRA pictures with RASL pictures after them):
// stamps in presentation order from a byte stream as from MP4 and as
// libavformat's RTP muxer gives them, the NAL units back whole through
// single NAL unit packets, FUs and APs, and the session description.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/base64.h>
}

#include "tools/video/annexb_reader.h"
#include "tools/video/video_test_support.h"

namespace quillon::video::testing {
namespace {

// clip.mp4 (30 frames of source.y4m at 15 frames/s, an IRAP picture every
// 15, up to 3 B-frames), the same as the byte stream clip.265, and ffmpeg's
// decoding of it.
const ScratchDir* h265_inputs() {
  static const std::unique_ptr<ScratchDir> inputs = []() -> std::unique_ptr<ScratchDir> {
    if (video_inputs() == nullptr) return nullptr;
    auto dir = std::make_unique<ScratchDir>();
    dir->write("source.y4m", *video_inputs()->read("source.y4m"));
    const bool made =
        run_ffmpeg(*dir, {"-i", "source.y4m", "-c:v", "libx265", "-preset", "fast", "-x265-params",
                          "log-level=none:keyint=15:min-keyint=15:bframes=3:pools=none:frame-threads=1",
                          "clip.mp4"}) &&
        run_ffmpeg(*dir, {"-i", "clip.mp4", "-c", "copy", "-bsf:v", "hevc_mp4toannexb", "-f", "hevc", "clip.265"}) &&
        run_ffmpeg(*dir, {"-i", "clip.265", "-f", "yuv4mpegpipe", "decoded.y4m"});
    EXPECT_TRUE(made) << "the H.265 test inputs could not be made";
    return made ? std::move(dir) : nullptr;
  }();
  return inputs.get();
}

class VideoH265Test : public VideoProgramTest {
 protected:
  void SetUp() override {
    VideoProgramTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(h265_inputs(), nullptr);
    for (const char* name : {"clip.265", "clip.mp4", "decoded.y4m", "source.y4m"}) {
      dir_.write(name, *h265_inputs()->read(name));
    }
  }
  RunResult video(const std::vector<std::string>& args) {
    const RunResult run = run_video(dir_, args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return run;
  }
  std::vector<std::int64_t> stamps(const std::string& rtp) {
    RtpPacketStream stream;
    std::string error;
    EXPECT_TRUE(load_rtp_stream(dir_.path_of(rtp), false, &stream, &error)) << error;
    std::vector<std::uint32_t> raw;
    for (const RtpPacket& packet : stream.packets) raw.push_back(packet.header.rtp_timestamp);
    return frame_stamps(raw);
  }
  std::vector<std::string> nal_units(const std::string& name) {
    const std::string bytes = *dir_.read(name);
    std::vector<std::string> units;
    for (NalUnit nal : start_code_units({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()})) {
      units.emplace_back(nal.begin(), nal.end());
    }
    return units;
  }
};

TEST_F(VideoH265Test, StampsInPresentationOrderFromAByteStreamAsFromMp4) {
  video({"packetize", "clip.265", "-o", "raw.rtp"});
  video({"packetize", "clip.mp4", "-o", "mp4.rtp"});
  const std::vector<std::int64_t> ours = stamps("raw.rtp");
  ASSERT_EQ(ours.size(), 30u);
  EXPECT_EQ(ours, stamps("mp4.rtp"));
  EXPECT_EQ(ours, muxer_stamps(dir_.path_of("clip.mp4")));
  // Every frame on the 15 frames/s grid, each slot once, B-frames out of decoding order.
  std::vector<std::int64_t> sorted = ours;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i] - sorted[0], 6000 * std::int64_t(i));
  EXPECT_NE(sorted, ours);
}

TEST_F(VideoH265Test, NalUnitsComeBackWholeThroughEachKindOfPacket) {
  const std::vector<std::string> clip = nal_units("clip.265");
  struct Case {
    std::vector<std::string> options;
    bool fragments, aggregates;
  };
  const Case cases[] = {{{"--mtu", "65507"}, false, false}, {{"--mtu", "300"}, true, false}, {{"--mtu", "300", "--aggregate"}, true, true}};
  for (const Case& c : cases) {
    std::vector<std::string> args{"packetize", "clip.265", "-o", "sent.rtp", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const nlohmann::json report = nlohmann::json::parse(video(args).out);
    EXPECT_EQ(report["codec"], "h265");
    EXPECT_EQ(report["fu_packets"] > 0, c.fragments) << report;
    EXPECT_EQ(report["ap_packets"] > 0, c.aggregates) << report;
    // The codec is told from the payloads, with or without the sent stream.
    video({"depacketize", "sent.rtp", "-o", "alone.265"});
    video({"depacketize", "sent.rtp", "--sent", "sent.rtp", "-o", "against.265"});
    EXPECT_EQ(nal_units("alone.265"), clip) << report;
    EXPECT_EQ(nal_units("against.265"), clip) << report;
  }
}

TEST_F(VideoH265Test, SessionDescriptionCarriesTheParameterSets) {
  video({"packetize", "clip.265", "-o", "sent.rtp", "--payload-type", "98", "--sdp", "stream.sdp"});
  const auto base64 = [](const std::string& nal) {
    std::string text(AV_BASE64_SIZE(nal.size()), '\0');
    av_base64_encode(text.data(), static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(nal.data()),
                     static_cast<int>(nal.size()));
    return text.substr(0, text.find('\0'));
  };
  const std::vector<std::string> clip = nal_units("clip.265");
  ASSERT_GE(clip.size(), 3u);  // x265 begins with VPS, SPS, PPS
  EXPECT_EQ(*dir_.read("stream.sdp"),
            "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=quillon-video\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=video 5004 RTP/AVP 98\r\na=rtpmap:98 H265/90000\r\n"
            "a=fmtp:98 sprop-vps=" + base64(clip[0]) + "; sprop-sps=" + base64(clip[1]) +
                "; sprop-pps=" + base64(clip[2]) + "\r\n");
}

}  // namespace
}  // namespace quillon::video::testing
