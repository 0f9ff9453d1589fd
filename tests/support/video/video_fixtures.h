// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the end-to-end tests of quillon-video: clips made with the
// ffmpeg program, RTP stream files filtered as a lossy link would, and the
// per-frame figures of the CSV and of ffmpeg's psnr and ssim filters.
#ifndef QUILLON_TESTS_SUPPORT_VIDEO_VIDEO_FIXTURES_H_
#define QUILLON_TESTS_SUPPORT_VIDEO_VIDEO_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "support/e2e.h"
#include "tools/video/rtp_packet_stream.h"

namespace quillon::video::testing {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// The full name of the ffmpeg program on PATH, or empty when there is none.
std::string find_ffmpeg();

// Runs ffmpeg (quietly, bit-exact) with `args` in `dir`; true when it succeeded.
bool run_ffmpeg(const ScratchDir& dir, const std::vector<std::string>& args);

// Writes `name`: `seconds` of testsrc2 in QCIF at 15 frames/s, H.264
// baseline, a GOP of 15, slices of at most 500 bytes, one thread.
bool make_clip(const ScratchDir& dir, const std::string& name, int seconds);

// The inputs every end-to-end test starts from, made once per test program,
// or null when ffmpeg is missing. A 2 s clip (30 frames, IDR frames 0 and 15):
//   clip.264      the byte stream (make_clip)     clip.mp4    the same in MP4
//   source.y4m    the pictures it was coded from  decoded.y4m ffmpeg's decoding of it
//   sent.rtp      packetized at --fps 15          sent-200.rtp the same with --mtu 200
//   sent-stap-a.rtp  the same with --stap-a
const ScratchDir* video_inputs();

// Copies `names` from video_inputs() into `dir`.
void copy_inputs(const ScratchDir& dir, const std::vector<std::string>& names);

RunResult run_video(const ScratchDir& dir, const std::vector<std::string>& args);

// The fixture of the tests that run quillon-video on those inputs: each test
// in a fresh directory, skipped where ffmpeg is missing.
class VideoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (video_inputs() == nullptr) GTEST_SKIP() << "the ffmpeg program is missing";
  }
  void take(const std::vector<std::string>& names) { copy_inputs(dir_, names); }

  ScratchDir dir_;
};

// Copies the stream file `from` to `to`, keeping the packets for which
// `keep` (record index, parsed packet) holds, each delivered `delay_ms` after
// it was sent.
void filter_stream(const ScratchDir& dir, const std::string& from, const std::string& to,
                   const std::function<bool(std::size_t, const RtpPacket&)>& keep,
                   std::int32_t delay_ms = 10);

struct FrameFigures {
  std::string state;       // from the CSV; empty from ffmpeg
  std::string type;        // from the CSV: IDR, I, P, B
  long bytes = 0, nal_units_sent = 0, nal_units_lost = 0, decodable = 0, mos = 0;  // from the CSV
  double psnr_db[4] = {};  // Y, U, V, whole picture
  double ssim[4] = {};     // Y, U, V, whole picture
};

// The rows of an evaluate CSV.
std::vector<FrameFigures> read_frames_csv(const std::string& csv);

// ffmpeg's psnr and ssim filters (plain C code: -cpuflags 0) on `picture`
// against `reference`, two YUV4MPEG2 files in `dir`.
std::vector<FrameFigures> ffmpeg_figures(const ScratchDir& dir, const std::string& picture,
                                         const std::string& reference);

// The RTP timestamp of each frame (run of packets), from the first frame's.
std::vector<std::int64_t> frame_stamps(const std::vector<std::uint32_t>& raw);

// The frame stamps that libavformat's RTP muxer gives the packets of the
// container file `path`.
std::vector<std::int64_t> muxer_stamps(const std::string& path);

// The RTP packets (RTCP left out) that libavformat's RTP muxer makes of the
// access units `annexb_units` (each one unit as an Annex B byte string, 6000
// ticks of 90 kHz apart) of a 176x144 stream of codec `codec`, at `mtu`.
std::vector<std::vector<unsigned char>> libavformat_rtp_packets(
    const std::vector<std::vector<unsigned char>>& annexb_units, AVCodecID codec, int mtu);

}  // namespace quillon::video::testing

#endif  // QUILLON_TESTS_SUPPORT_VIDEO_VIDEO_FIXTURES_H_
