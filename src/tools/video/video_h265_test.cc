// SPDX-License-Identifier: GPL-3.0-or-later
// H.265 through the commands end to end, on a clip that libx265 makes (B
// pyramids and an open GOP: CRA pictures with RASL pictures after them):
// stamps in presentation order from a byte stream as from MP4 and as
// libavformat's RTP muxer gives them, the NAL units back whole through
// single NAL unit packets, FUs and APs, and the session description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/base64.h>
}

#include "support/video/video_fixtures.h"
#include "tools/video/annexb_reader.h"
#include "tools/video/rtp_h265.h"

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

TEST_F(VideoH265Test, RefusesWhatItCannotCarry) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // An FU of a 15-byte packet would carry no byte of its NAL unit.
      {{"packetize", "clip.265", "--mtu", "15", "-o", "sent.rtp"},
       "quillon-video: error: --mtu 15 is too small for H.265 (at least 16 bytes)\n"},
      {{"packetize", "clip.mp4", "--codec", "h264", "-o", "sent.rtp"},
       "quillon-video: error: clip.mp4 is not H.264: the container has no H.264 video track (its video track is "
       "H.265)\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = run_video(dir_, c.args);
    EXPECT_EQ(run.exit_status, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(dir_.read("sent.rtp").has_value()) << c.err;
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

TEST_F(VideoH265Test, LosslessRunDecodesBitIdenticallyToFfmpeg) {
  video({"packetize", "clip.265", "--mtu", "300", "-o", "sent.rtp"});
  const RunResult run = video({"evaluate", "--sent", "sent.rtp", "--received", "sent.rtp", "--csv", "frames.csv",
                               "--y4m", "shown.y4m"});
  EXPECT_NE(run.out.find("frames decoded                 30\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("frames with losses     IRAP 0/2 I 0/0 "), std::string::npos) << run.out;
  for (const FrameFigures& frame : read_frames_csv(*dir_.read("frames.csv"))) {
    EXPECT_EQ(frame.state, "decoded");
    EXPECT_EQ(frame.decodable, 1);
    for (double psnr : frame.psnr_db) EXPECT_TRUE(std::isinf(psnr));
  }
  const std::string shown = *dir_.read("shown.y4m");
  const std::string decoded = *dir_.read("decoded.y4m");
  EXPECT_EQ(shown.substr(shown.find('\n')), decoded.substr(decoded.find('\n')));
}

bool irap_packet(const RtpPacket& packet) {
  const unsigned type = h265_nal_type(packet.payload);
  return h265_irap(type == kH265Fragmentation ? packet.payload[2] & 0x3fu : type);
}

bool parameter_set_packet(const RtpPacket& packet) {
  const unsigned type = h265_nal_type(packet.payload);
  return type >= 32 && type <= 34;
}

TEST_F(VideoH265Test, DropPatternsGiveTheFramesExpectedAndFfmpegsFigures) {
  video({"packetize", "clip.265", "--mtu", "300", "-o", "sent.rtp"});
  RtpPacketStream sent;
  std::string error;
  ASSERT_TRUE(load_rtp_stream(dir_.path_of("sent.rtp"), false, &sent, &error)) << error;
  // The RTP timestamp of the second IRAP picture, and the first packet's.
  std::uint32_t second_irap = 0;
  for (const RtpPacket& packet : sent.packets) {
    if (irap_packet(packet) && packet.header.rtp_timestamp != sent.packets[0].header.rtp_timestamp) {
      second_irap = packet.header.rtp_timestamp;
      break;
    }
  }
  ASSERT_NE(second_irap, 0u);
  const std::uint32_t first = sent.packets[0].header.rtp_timestamp;
  const auto shown_at = [first](const RtpPacket& p) { return (p.header.rtp_timestamp - first) / 6000; };
  const auto in_irap = [second_irap](const RtpPacket& p) { return p.header.rtp_timestamp == second_irap; };
  struct Case {
    const char* name;
    std::function<bool(std::size_t, const RtpPacket&)> keep;
    std::vector<std::string> extra;
    std::int64_t decoded, concealed, frozen;
  };
  const Case cases[] = {
      // Packet 19 lies in the first IRAP picture: nothing is whole until the
      // second, and a packet of each later stretch of 20 is lost.
      {"every 20th packet", [](std::size_t i, const RtpPacket&) { return i % 20 != 19; }, {}, 0, 23, 7},
      // The 13 frames shown before the second IRAP picture and its RASL
      // pictures are whole; the rest predict from the lost picture.
      {"a whole IRAP picture", [&](std::size_t, const RtpPacket& p) { return !in_irap(p); }, {}, 13, 16, 1},
      {"a whole IRAP picture, grey", [&](std::size_t, const RtpPacket& p) { return !in_irap(p); },
       {"--after-lost-idr", "grey"}, 13, 14, 3},
      // Frozen until a picture decodes whole, which none does before the end.
      {"a whole IRAP picture, freeze", [&](std::size_t, const RtpPacket& p) { return !in_irap(p); },
       {"--after-lost-idr", "freeze"}, 13, 0, 17},
      // The same bytes arrived with the first IRAP picture: nothing is missing.
      {"the repeated parameter sets",
       [&](std::size_t, const RtpPacket& p) { return !(in_irap(p) && parameter_set_packet(p)); }, {}, 30, 0, 0},
      // Nothing decodes until the second IRAP picture brings them again; its
      // RASL pictures, whose references were never decoded, are not shown.
      {"the first parameter sets", [&](std::size_t i, const RtpPacket& p) { return i > 3 || !parameter_set_packet(p); },
       {}, 15, 0, 15},
      // Middle fragments lost in the frames shown at 3, 10, 17 and 24.
      {"FU fragments", [&](std::size_t, const RtpPacket& p) {
         return !(h265_nal_type(p.payload) == kH265Fragmentation && (p.payload[2] & 0xc0) == 0 && shown_at(p) % 7 == 3);
       }, {}, 12, 16, 2},
  };
  for (const Case& c : cases) {
    filter_stream(dir_, "sent.rtp", "received.rtp", c.keep);
    std::vector<std::string> args{"evaluate", "--sent", "sent.rtp", "--received", "received.rtp", "--csv",
                                  "frames.csv", "--y4m", "shown.y4m", "--json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const nlohmann::json summary = nlohmann::json::parse(video(args).out);
    EXPECT_EQ(summary["frames_decoded"], c.decoded) << c.name;
    EXPECT_EQ(summary["frames_concealed"], c.concealed) << c.name;
    EXPECT_EQ(summary["frames_frozen"], c.frozen) << c.name;
    const std::vector<FrameFigures> ours = read_frames_csv(*dir_.read("frames.csv"));
    const std::vector<FrameFigures> theirs = ffmpeg_figures(dir_, "shown.y4m", "decoded.y4m");
    ASSERT_EQ(ours.size(), theirs.size()) << c.name;
    for (std::size_t f = 0; f < ours.size(); ++f) {
      for (int k = 0; k < 4; ++k) {
        if (std::isinf(theirs[f].psnr_db[k])) {
          EXPECT_TRUE(std::isinf(ours[f].psnr_db[k])) << c.name << " frame " << f << " plane " << k;
        } else {
          EXPECT_NEAR(ours[f].psnr_db[k], theirs[f].psnr_db[k], 0.01) << c.name << " frame " << f << " plane " << k;
        }
        EXPECT_NEAR(ours[f].ssim[k], theirs[f].ssim[k], 1e-4) << c.name << " frame " << f << " plane " << k;
      }
    }
  }
}

}  // namespace
}  // namespace quillon::video::testing
