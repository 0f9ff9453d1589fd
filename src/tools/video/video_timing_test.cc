// SPDX-License-Identifier: GPL-3.0-or-later
// Timing of real clips end to end: B-frames stamped in presentation order
// from a byte stream as from MP4 (and as libavformat's RTP muxer stamps
// them), evaluated and written in presentation order; container and
// rational frame rates; warnings for a rate that disagrees with the
// stream's VUI timing and for a stream cut short.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/video/video_fixtures.h"

namespace quillon::video::testing {
namespace {

// Runs packetize and evaluate on clips and checks the RTP stamps, send times, decoded pictures,
// JSON figures and messages that come out. The steps of a test communicate through files in dir_:
// a clip is taken or encoded there, packetize turns it into an RTP file, and later steps read that
// file back. Their order therefore matters. The helpers produce one clip in two wrappings and
// reduce RTP and Y4M files to the parts worth comparing.
class VideoTimingTest : public VideoProgramTest {
 protected:
  // Encodes source.y4m (2 s at 15 frames/s) with libx264 and `options` into
  // `name`.mp4 and the same bytes as the byte stream `name`.264.
  void encode(const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> args{"-i", "source.y4m", "-c:v", "libx264", "-threads", "1"};
    // ffmpeg applies options to the next file named, so these must come after the input and before
    // the output name.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(name + ".mp4");
    // A failed ASSERT leaves only this helper; the calling test carries on and fails at a later
    // step.
    ASSERT_TRUE(run_ffmpeg(dir_, args));
    // The stream is copied, not encoded again, so both files hold the same coded pictures and any
    // difference in stamps comes from how the container or byte stream is read.
    ASSERT_TRUE(run_ffmpeg(dir_, {"-i", name + ".mp4", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                                  name + ".264"}));
  }
  std::vector<std::int64_t> stamps(const std::string& rtp) {
    RtpPacketStream stream;
    std::string error;
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(load_rtp_stream(dir_.path_of(rtp), false, &stream, &error)) << error;
    return relative_stamps(stream);
  }
  // Collects one stamp per packet, in stream order, and leaves the reduction to frames to
  // frame_stamps(). The result is not sorted, so reordered B-frames remain visible.
  static std::vector<std::int64_t> relative_stamps(const RtpPacketStream& stream) {
    std::vector<std::uint32_t> raw;
    for (const RtpPacket& packet : stream.packets) raw.push_back(packet.header.rtp_timestamp);
    return frame_stamps(raw);
  }
  std::string pictures(const std::string& y4m) {
    const std::string text = *dir_.read(y4m);
    // Drops the Y4M heading line, whose parameters may differ between writers, and keeps the
    // frames. The text must contain a newline, or substr throws.
    return text.substr(text.find('\n'));
  }
};

TEST_F(VideoTimingTest, BFramesAreStampedAndEvaluatedInPresentationOrder) {
  take({"source.y4m"});
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"main, B-frames", {"-profile:v", "main", "-bf", "2", "-b-pyramid", "none", "-g", "15"}},
      {"main, B-pyramid", {"-profile:v", "main", "-bf", "3", "-b-pyramid", "normal", "-g", "15"}},
      {"high, open GOP", {"-profile:v", "high", "-bf", "3", "-g", "10", "-x264-params", "open-gop=1:threads=1"}},
      {"baseline (order count type 2)", {"-profile:v", "baseline", "-g", "15"}},
  };
  // Every case reuses the same file names, so each step must succeed before the next one reads its
  // output.
  for (const Case& c : cases) {
    encode("clip", c.options);
    ASSERT_EQ(run_video(dir_, {"packetize", "clip.264", "-o", "annexb.rtp"}).exit_status, 0) << c.name;
    ASSERT_EQ(run_video(dir_, {"packetize", "clip.mp4", "-o", "mp4.rtp"}).exit_status, 0) << c.name;
    const std::vector<std::int64_t> ours = stamps("annexb.rtp");
    // The byte stream carries no timestamps, so its presentation order has to be worked out from
    // the coded pictures. The MP4 file and libavformat's muxer provide two separate references for
    // it.
    EXPECT_EQ(ours, stamps("mp4.rtp")) << c.name;
    EXPECT_EQ(ours, muxer_stamps(dir_.path_of("clip.mp4"))) << c.name;
    // Lossless, the pictures shown are ffmpeg's decoding of the clip, in its order.
    const RunResult run = run_video(dir_, {"evaluate", "--sent", "annexb.rtp", "--received", "annexb.rtp",
                                           "--reference", "source.y4m", "--y4m", "shown.y4m", "--json"});
    ASSERT_EQ(run.exit_status, 0) << c.name << run.err;
    ASSERT_TRUE(run_ffmpeg(dir_, {"-i", "clip.264", "-f", "yuv4mpegpipe", "decoded.y4m"}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from dumping raw picture data into the test
    // log.
    EXPECT_TRUE(pictures("shown.y4m") == pictures("decoded.y4m")) << c.name;
    // pictures() leaves out the heading, so its size, rate and chroma format are checked here.
    EXPECT_EQ(dir_.read("shown.y4m")->substr(0, dir_.read("shown.y4m")->find('\n')),
              "YUV4MPEG2 W176 H144 F15:1 Ip A1:1 C420mpeg2") << c.name;
    const nlohmann::json summary = nlohmann::json::parse(run.out);
    // Sent and received are the same file, so only the encoding loss remains. Pictures matched to
    // the wrong reference frames would pull the mean down.
    EXPECT_GT(summary["mean_psnr_db"].get<double>(), 38.0) << c.name;
    EXPECT_EQ(summary["share_below_30_db"], 0.0) << c.name;
    EXPECT_EQ(summary["frames_per_second"], 15.0) << c.name;
  }
}

TEST_F(VideoTimingTest, MatroskaAtThirtyFramesPerSecondKeepsItsRate) {
  take({"source.y4m"});
  // Matroska stamps in milliseconds: 33 or 34 ms apart.
  ASSERT_TRUE(run_ffmpeg(dir_, {"-r", "30", "-i", "source.y4m", "-c:v", "libx264", "-threads", "1", "-bf", "2",
                                "clip.mkv"}));
  // The reference is decoded from the clip itself, so it has the clip's frames at the clip's rate.
  ASSERT_TRUE(run_ffmpeg(dir_, {"-i", "clip.mkv", "-f", "yuv4mpegpipe", "-pix_fmt", "yuv420p", "reference.y4m"}));
  const RunResult packetized = run_video(dir_, {"packetize", "clip.mkv", "-o", "sent.rtp", "--json"});
  ASSERT_EQ(packetized.exit_status, 0) << packetized.err;
  EXPECT_EQ(nlohmann::json::parse(packetized.out)["frames_per_second"], 30.0);
  std::vector<std::int64_t> sorted = stamps("sent.rtp");
  // B-frames are sent in decoding order, so their stamps do not rise steadily until sorted.
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted.size(), 30u);
  // 90000 / 30 = 3000 ticks. Using the millisecond stamps as they are would give uneven steps of
  // 33 * 90 = 2970 or 34 * 90 = 3060.
  for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_EQ(sorted[i] - sorted[i - 1], 3000) << i;
  const RunResult run = run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "sent.rtp", "--reference",
                                         "reference.y4m", "--json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["frames_per_second"], 30.0);
  EXPECT_EQ(nlohmann::json::parse(run.out)["frames_decoded"], 30);
}

TEST_F(VideoTimingTest, RationalRatesGiveEvenSteps) {
  take({"clip.264"});
  // Both spellings must give the same timing: 90000 * 1001 / 30000 = 3003 ticks per frame.
  for (const char* rate : {"30000/1001", "29.97"}) {
    ASSERT_EQ(run_video(dir_, {"packetize", "clip.264", "--fps", rate, "-o", "sent.rtp"}).exit_status, 0) << rate;
    RtpPacketStream stream;
    std::string error;
    ASSERT_TRUE(load_rtp_stream(dir_.path_of("sent.rtp"), false, &stream, &error));
    std::int64_t frame = 0;
    for (std::size_t i = 0; i < stream.packets.size(); ++i) {
      const RtpPacket& packet = stream.packets[i];
      // Packets of one frame share a stamp, so a changed stamp marks the next frame.
      if (i > 0 && packet.header.rtp_timestamp != stream.packets[i - 1].header.rtp_timestamp) ++frame;
      // Subtracting the first stamp removes the stream's random offset. The unsigned difference
      // stays right even if the stamps wrap around.
      EXPECT_EQ(packet.header.rtp_timestamp - stream.packets[0].header.rtp_timestamp, 3003 * frame) << rate;
      // Integer division gives the floor: frame 2 is sent at 2002 / 30 = 66 ms.
      EXPECT_EQ(packet.record_ms, frame * 1001 / 30) << rate;
    }
    // The index starts at 0, so 29 means that all 30 frames were seen.
    EXPECT_EQ(frame, 29);
  }
  // Covers zero, a zero denominator, a negative value, text, an exponent and a rate above the
  // limit. Such usage errors exit with 2, while an input that cannot be timed exits with 1 in the
  // next test.
  for (const char* rate : {"0", "1001/0", "-5", "abc", "1e3", "2000"}) {
    const RunResult run = run_video(dir_, {"packetize", "clip.264", "--fps", rate, "-o", "sent.rtp"});
    EXPECT_EQ(run.exit_status, 2) << rate;
    EXPECT_EQ(run.err, std::string("quillon-video: error: --fps ") + rate +
                           " is not a frame rate in (0, 1000] (such as 25, 30000/1001 or 29.97)\n");
  }
}

TEST_F(VideoTimingTest, WarnsOfARateAgainstTheVuiAndOfAStreamCutShort) {
  take({"clip.264"});
  // An explicit rate wins over the VUI timing, so the disagreement is only a warning and the exit
  // status stays 0.
  const RunResult other = run_video(dir_, {"packetize", "clip.264", "--fps", "25", "-o", "sent.rtp"});
  EXPECT_EQ(other.exit_status, 0);
  EXPECT_EQ(other.err, "quillon-video: warning: --fps 25 differs from the frame rate of clip.264's VUI timing "
                       "(15 frames/s); the stream is timed at --fps\n");
  // The clip's VUI timing stands in for --fps.
  const RunResult own = run_video(dir_, {"packetize", "clip.264", "-o", "sent.rtp", "--json"});
  EXPECT_EQ(own.err, "");
  EXPECT_EQ(nlohmann::json::parse(own.out)["frames_per_second"], 15.0);
  // An SPS without VUI, a PPS and an IDR slice whose header stops after its picture order count.
  const std::string cut("\0\0\0\1\x67\x42\xc0\x0a\xf4\x16\x27\x20\0\0\0\1\x68\xce\x3c\x80\0\0\0\1\x65\x88\x84", 27);
  // The string was built with its length of 27, since the zero bytes of the start codes would
  // otherwise end it at once.
  dir_.write("cut.264", cut);
  const RunResult without = run_video(dir_, {"packetize", "cut.264", "-o", "sent.rtp"});
  EXPECT_EQ(without.exit_status, 1);
  EXPECT_EQ(without.err, "quillon-video: error: cut.264 is a raw H.264 byte stream without timing information: give --fps\n");
  const RunResult warned = run_video(dir_, {"packetize", "cut.264", "--fps", "15", "-o", "sent.rtp"});
  EXPECT_EQ(warned.exit_status, 0);
  // The parameter sets with their start codes take 12 + 8 = 20 bytes and the last start code 4
  // more, which puts the slice's NAL unit at byte 24.
  EXPECT_EQ(warned.err, "quillon-video: warning: cut.264 seems cut short: the header of a slice of its last frame "
                        "(frame 0, the NAL unit at byte 24) runs to the end of the stream\n");
  // Three more bytes carry the slice beyond its header, and the warning must disappear.
  dir_.write("whole.264", cut + std::string("\x0a\xff\xe0", 3));
  EXPECT_EQ(run_video(dir_, {"packetize", "whole.264", "--fps", "15", "-o", "sent.rtp"}).err, "");
}

}  // namespace
}  // namespace quillon::video::testing
