// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-video end to end: the real binary on a clip that ffmpeg makes, its
// packets dropped as a lossy link would, and the figures checked against
// ffmpeg's own psnr and ssim filters. Skipped where ffmpeg is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "support/video/video_fixtures.h"
#include "tools/video/annexb_reader.h"

namespace quillon::video::testing {
namespace {

class VideoEndToEndTest : public VideoProgramTest {};

// Every frame's figures equal those of ffmpeg's filters on the same pictures.
void expect_ffmpeg_agrees(const ScratchDir& dir, const std::string& csv, const std::string& shown,
                          const std::string& name) {
  const std::vector<FrameFigures> ours = read_frames_csv(csv);
  const std::vector<FrameFigures> theirs = ffmpeg_figures(dir, shown, "decoded.y4m");
  ASSERT_EQ(ours.size(), theirs.size()) << name;
  for (std::size_t f = 0; f < ours.size(); ++f) {
    for (int k = 0; k < 4; ++k) {
      if (std::isinf(theirs[f].psnr_db[k])) {
        EXPECT_TRUE(std::isinf(ours[f].psnr_db[k])) << name << " frame " << f << " plane " << k;
      } else {
        EXPECT_NEAR(ours[f].psnr_db[k], theirs[f].psnr_db[k], 0.01) << name << " frame " << f << " plane " << k;
      }
      EXPECT_NEAR(ours[f].ssim[k], theirs[f].ssim[k], 1e-4) << name << " frame " << f << " plane " << k;
    }
  }
}

TEST_F(VideoEndToEndTest, LosslessRunDecodesBitIdenticallyToTheSentStream) {
  take({"sent.rtp", "clip.264", "decoded.y4m"});
  const RunResult run = run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "sent.rtp",
                                         "--csv", "frames.csv", "--y4m", "shown.y4m"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("frames decoded                 30\n"), std::string::npos) << run.out;
  for (const FrameFigures& frame : read_frames_csv(*dir_.read("frames.csv"))) {
    EXPECT_EQ(frame.state, "decoded");
    for (double psnr : frame.psnr_db) EXPECT_TRUE(std::isinf(psnr));
  }
  // The pictures shown are those ffmpeg decodes from the clip itself, byte for byte.
  const std::string shown = *dir_.read("shown.y4m");
  const std::string decoded = *dir_.read("decoded.y4m");
  EXPECT_EQ(shown.substr(shown.find('\n')), decoded.substr(decoded.find('\n')));

  // Depacketized, the stream holds the clip's NAL units, each with a four-byte start code.
  ASSERT_EQ(run_video(dir_, {"depacketize", "sent.rtp", "-o", "back.264"}).exit_status, 0);
  std::vector<unsigned char> clip_bytes, back_bytes;
  for (const auto& [name, bytes] : {std::pair{"clip.264", &clip_bytes}, std::pair{"back.264", &back_bytes}}) {
    const std::string text = *dir_.read(name);
    bytes->assign(text.begin(), text.end());
  }
  std::vector<NalUnit> clip_units, back_units;
  std::string error;
  ASSERT_TRUE(split_annexb(clip_bytes, &clip_units, &error));
  ASSERT_TRUE(split_annexb(back_bytes, &back_units, &error));
  ASSERT_EQ(clip_units.size(), back_units.size());
  for (std::size_t i = 0; i < clip_units.size(); ++i) {
    EXPECT_TRUE(std::equal(clip_units[i].begin(), clip_units[i].end(), back_units[i].begin(),
                           back_units[i].end())) << "NAL unit " << i;
  }
}

bool is_fragment_middle(const RtpPacket& packet) {
  return (packet.payload[0] & 0x1f) == kNalFuA && (packet.payload[1] & 0xc0) == 0;
}

TEST_F(VideoEndToEndTest, DropPatternsGiveTheFramesAndFreezesExpected) {
  take({"sent.rtp", "sent-200.rtp", "sent-stap-a.rtp", "decoded.y4m"});
  struct Case {
    const char* name;
    const char* sent;
    std::function<bool(std::size_t, const RtpPacket&)> keep;
    std::vector<std::string> extra;
    std::int64_t decoded, concealed, frozen, longest_freeze;
  };
  const std::uint32_t first_timestamp = [&] {
    RtpPacketStream stream;
    std::string error;
    load_rtp_stream(dir_.path_of("sent.rtp"), false, &stream, &error);
    return stream.packets.at(0).header.rtp_timestamp;
  }();
  const auto frame_of = [first_timestamp](const RtpPacket& packet) {
    return (packet.header.rtp_timestamp - first_timestamp) / 6000;
  };
  const Case cases[] = {
      // A packet lost in frame 3 and in each later group of pictures: only frames 0 to 2 are whole.
      {"every 20th packet", "sent.rtp", [](std::size_t i, const RtpPacket&) { return i % 20 != 19; }, {},
       3, 27, 0, 0},
      // Without parameter sets nothing decodes until the next IDR frame brings
      // them again: mid-grey until then.
      {"the first parameter sets", "sent.rtp", [](std::size_t i, const RtpPacket&) { return i >= 2; }, {},
       15, 0, 15, 15},
      // Decoding on after the lost IDR frame, libavcodec drops the frames
      // after it as out of order (their picture order counts run on from an
      // IDR picture it never saw) and shows the last of them only at the end.
      {"a whole IDR frame", "sent.rtp", [&](std::size_t, const RtpPacket& p) { return frame_of(p) != 15; }, {},
       15, 1, 14, 14},
      // The same with the IDR slices aggregated in STAP-A packets.
      {"a whole IDR frame, aggregated", "sent-stap-a.rtp",
       [&](std::size_t, const RtpPacket& p) { return frame_of(p) != 15; }, {}, 15, 1, 14, 14},
      // Reset after the lost IDR frame, the decoder decodes the frames after it from grey.
      {"a whole IDR frame, grey", "sent.rtp", [&](std::size_t, const RtpPacket& p) { return frame_of(p) != 15; },
       {"--after-lost-idr", "grey"}, 15, 14, 1, 1},
      // Frozen until a picture decodes whole, which none does before the end.
      {"a whole IDR frame, freeze", "sent.rtp", [&](std::size_t, const RtpPacket& p) { return frame_of(p) != 15; },
       {"--after-lost-idr", "freeze"}, 15, 0, 15, 15},
      // Middle fragments lost in frames 3, 10, 17 and 24: frames 0 to 2, 15 and 16 are whole.
      {"FU-A fragments", "sent-200.rtp",
       [&](std::size_t, const RtpPacket& p) { return !(is_fragment_middle(p) && frame_of(p) % 7 == 3); }, {},
       5, 25, 0, 0},
      {"FU-A fragments, kept partial", "sent-200.rtp",
       [&](std::size_t, const RtpPacket& p) { return !(is_fragment_middle(p) && frame_of(p) % 7 == 3); },
       {"--keep-partial"}, 5, 25, 0, 0},
  };
  for (const Case& c : cases) {
    filter_stream(dir_, c.sent, "received.rtp", c.keep);
    std::vector<std::string> args{"evaluate", "--sent", c.sent, "--received", "received.rtp", "--csv",
                                  "frames.csv", "--y4m", "shown.y4m", "--json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult run = run_video(dir_, args);
    ASSERT_EQ(run.exit_status, 0) << c.name << ": " << run.err;
    const nlohmann::json summary = nlohmann::json::parse(run.out);
    EXPECT_EQ(summary["frames_sent"], 30) << c.name;
    EXPECT_EQ(summary["frames_decoded"], c.decoded) << c.name;
    EXPECT_EQ(summary["frames_concealed"], c.concealed) << c.name;
    EXPECT_EQ(summary["frames_frozen"], c.frozen) << c.name;
    EXPECT_EQ(summary["longest_freeze_frames"], c.longest_freeze) << c.name;
    EXPECT_EQ(summary["longest_freeze_ms"].get<double>(), c.longest_freeze * 1000.0 / 15) << c.name;
    expect_ffmpeg_agrees(dir_, *dir_.read("frames.csv"), "shown.y4m", c.name);
  }
}

// The receiver's view of a lossless run of a clip with B-frames: each frame's
// type, size and NAL units as sent, all decodable and excellent (MOS 5); and
// of a lossy one: the mean-MSE PSNR is that of the frames' mean MSE, the
// MOS classes those of their PSNR, the stalls the runs of frozen frames.
TEST_F(VideoEndToEndTest, FramesAsAReceiverSeesThem) {
  take({"source.y4m", "sent.rtp"});
  ASSERT_TRUE(run_ffmpeg(dir_, {"-i", "source.y4m", "-c:v", "libx264", "-threads", "1", "-profile:v", "main", "-bf",
                                "2", "-b-pyramid", "none", "-g", "15", "-x264-params", "threads=1", "-f", "h264",
                                "b-frames.264"}));
  ASSERT_EQ(run_video(dir_, {"packetize", "b-frames.264", "-o", "b-frames.rtp"}).exit_status, 0);
  RunResult run = run_video(dir_, {"evaluate", "--sent", "b-frames.rtp", "--received", "b-frames.rtp", "--csv",
                                   "frames.csv", "--json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  nlohmann::json summary = nlohmann::json::parse(run.out);
  std::map<std::string, int> types;
  long bytes = 0;
  long nal_units = 0;
  for (const FrameFigures& row : read_frames_csv(*dir_.read("frames.csv"))) {
    ++types[row.type];
    bytes += row.bytes;
    nal_units += row.nal_units_sent;
    EXPECT_EQ(row.decodable, 1);
    EXPECT_EQ(row.mos, 5);
    EXPECT_EQ(row.nal_units_lost, 0);
  }
  EXPECT_EQ(types["IDR"], 2);
  EXPECT_GT(types["B"], 5);
  EXPECT_EQ(types["IDR"] + types["I"] + types["P"] + types["B"], 30);
  // The NAL units of the clip, without their start codes.
  std::vector<NalUnit> clip_units;
  const std::string clip = *dir_.read("b-frames.264");
  const std::vector<unsigned char> clip_bytes(clip.begin(), clip.end());
  std::string error;
  ASSERT_TRUE(split_annexb(clip_bytes, &clip_units, &error));
  long clip_nal_bytes = 0;
  for (const NalUnit& nal : clip_units) clip_nal_bytes += static_cast<long>(nal.size());
  EXPECT_EQ(bytes, clip_nal_bytes);
  EXPECT_EQ(nal_units, static_cast<long>(clip_units.size()));
  EXPECT_EQ(summary["decodable_frame_rate"], 1.0);
  EXPECT_EQ(summary["mean_mos"], 5.0);
  EXPECT_TRUE(summary["mean_mse_psnr_db"].is_null());  // infinite
  EXPECT_EQ(summary["stalls"], 0);

  // Frames 13 to 18 of the baseline clip lost: one stall of 6 frames, the rest concealed.
  const std::uint32_t first = [&] {
    RtpPacketStream stream;
    load_rtp_stream(dir_.path_of("sent.rtp"), false, &stream, &error);
    return stream.packets.at(0).header.rtp_timestamp;
  }();
  filter_stream(dir_, "sent.rtp", "received.rtp", [&](std::size_t, const RtpPacket& p) {
    const std::uint32_t frame = (p.header.rtp_timestamp - first) / 6000;
    return frame < 13 || frame > 18;
  });
  run = run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "received.rtp", "--after-lost-idr", "freeze",
                         "--csv", "frames.csv", "--json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  summary = nlohmann::json::parse(run.out);
  double mse = 0;
  double mos = 0;
  const std::vector<FrameFigures> rows = read_frames_csv(*dir_.read("frames.csv"));
  for (const FrameFigures& row : rows) {
    mse += std::isinf(row.psnr_db[3]) ? 0 : 255.0 * 255.0 / std::pow(10.0, row.psnr_db[3] / 10);
    const double psnr = row.psnr_db[3];
    EXPECT_EQ(row.mos, psnr > 37 ? 5 : psnr > 31 ? 4 : psnr > 25 ? 3 : psnr > 20 ? 2 : 1) << psnr;
    mos += static_cast<double>(row.mos);
  }
  EXPECT_NEAR(summary["mean_mse_psnr_db"].get<double>(), 10 * std::log10(255.0 * 255.0 / (mse / 30)), 1e-4);
  EXPECT_DOUBLE_EQ(summary["mean_mos"].get<double>(), mos / 30);
  EXPECT_GT(summary["stalls"].get<int>(), 0);
  EXPECT_EQ(summary["stalled_ms"], summary["frames_frozen"].get<double>() * 1000 / 15);
  EXPECT_EQ(summary["frame_types"]["IDR"]["with_losses"], 1);
  EXPECT_EQ(summary["frame_types"]["P"]["with_losses"], 5);
}

// The frame (run of packets with one RTP timestamp, in decoding order) of each record of `rtp`.
std::vector<int> frames_of_records(const ScratchDir& dir, const std::string& rtp) {
  RtpPacketStream stream;
  std::string error;
  EXPECT_TRUE(load_rtp_stream(dir.path_of(rtp), false, &stream, &error)) << error;
  std::vector<int> frames;
  for (std::size_t i = 0; i < stream.packets.size(); ++i) {
    const bool next = i > 0 && stream.packets[i].header.rtp_timestamp != stream.packets[i - 1].header.rtp_timestamp;
    frames.push_back(i == 0 ? 0 : frames.back() + (next ? 1 : 0));
  }
  return frames;
}

// Damage follows the references: a lost non-reference picture harms no
// other, and a recovery point ends the damage for the pictures shown after
// it. A frame is "decoded" exactly when it equals the sent one.
TEST_F(VideoEndToEndTest, DamageFollowsTheReferencePictures) {
  take({"source.y4m"});
  ASSERT_TRUE(run_ffmpeg(dir_, {"-i", "source.y4m", "-c:v", "libx264", "-threads", "1", "-profile:v", "main", "-bf",
                                "2", "-b-pyramid", "none", "-g", "15", "-x264-params", "threads=1", "-f", "h264",
                                "b-frames.264"}));
  ASSERT_TRUE(run_ffmpeg(dir_, {"-i", "source.y4m", "-c:v", "libx264", "-threads", "1", "-profile:v", "high", "-bf",
                                "3", "-g", "10", "-x264-params", "open-gop=1:threads=1", "-f", "h264", "open-gop.264"}));
  for (const char* clip : {"b-frames", "open-gop"}) {
    ASSERT_EQ(run_video(dir_, {"packetize", std::string(clip) + ".264", "--mtu", "300", "-o",
                               std::string(clip) + ".rtp"}).exit_status, 0);
  }
  struct Case {
    const char* name;
    const char* sent;
    int frame;   // in decoding order
    int packet;  // of the frame; -1: all
    std::int64_t decoded, concealed, frozen;
  };
  const Case cases[] = {
      // Frame 2 is a B-frame that no other frame references.
      {"a non-reference frame", "b-frames.rtp", 2, -1, 29, 0, 1},
      // Frame 4 is a P-frame: the frames after it up to the next IDR frame predict from it.
      {"a fragment of a reference frame", "b-frames.rtp", 4, 2, 19, 10, 1},
      // Frame 10 is an intra frame with a recovery point: only the B-frames
      // shown before it still predict from the damaged frame 7.
      {"a reference frame before a recovery point", "open-gop.rtp", 7, 1, 27, 2, 1},
  };
  for (const Case& c : cases) {
    const std::vector<int> frames = frames_of_records(dir_, c.sent);
    std::vector<std::size_t> of_frame;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i] == c.frame) of_frame.push_back(i);
    }
    filter_stream(dir_, c.sent, "received.rtp", [&](std::size_t i, const RtpPacket&) {
      return frames[i] != c.frame || (c.packet >= 0 && i != of_frame.at(static_cast<std::size_t>(c.packet)));
    });
    const RunResult run = run_video(dir_, {"evaluate", "--sent", c.sent, "--received", "received.rtp", "--csv",
                                           "frames.csv", "--json"});
    ASSERT_EQ(run.exit_status, 0) << c.name << ": " << run.err;
    const nlohmann::json summary = nlohmann::json::parse(run.out);
    EXPECT_EQ(summary["frames_decoded"], c.decoded) << c.name;
    EXPECT_EQ(summary["frames_concealed"], c.concealed) << c.name;
    EXPECT_EQ(summary["frames_frozen"], c.frozen) << c.name;
    // Decodable (every packet and reference intact) here means decoded.
    EXPECT_EQ(summary["frames_decodable"], c.decoded) << c.name;
    EXPECT_EQ(summary["decodable_frame_rate"], c.decoded / 30.0) << c.name;
    const std::vector<FrameFigures> rows = read_frames_csv(*dir_.read("frames.csv"));
    int with_losses = 0;
    for (std::size_t f = 0; f < rows.size(); ++f) {
      if (rows[f].state != "frozen") {
        EXPECT_EQ(rows[f].state == "decoded", std::isinf(rows[f].psnr_db[3])) << c.name << " frame " << f;
      }
      EXPECT_EQ(rows[f].decodable, rows[f].state == "decoded" ? 1 : 0) << c.name << " frame " << f;
      if (rows[f].nal_units_lost > 0) ++with_losses;
    }
    EXPECT_EQ(with_losses, 1) << c.name;
    const char* type = c.frame == 2 ? "B" : "P";
    EXPECT_EQ(summary["frame_types"][type]["with_losses"], 1) << c.name;
  }
}

}  // namespace
}  // namespace quillon::video::testing
