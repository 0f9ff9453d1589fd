// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/video/video_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "tools/rtp/rtp_header.h"

namespace quillon::video::testing {

// Makes the inputs of end-to-end video tests and the reference figures that results are compared
// with. Clips come from the ffmpeg program, are turned into RTP stream files by the video binary,
// and sit in one directory shared by the whole process, from which tests copy what they need. A
// test can then drop or delay packets and read per-frame figures from a CSV or from ffmpeg's
// filter logs. Two functions instead drive libavformat's RTP muxer in memory and collect its
// packets or timestamps through a write callback. video_inputs() must have returned non-null
// before copy_inputs() is called.
std::string find_ffmpeg() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    // An empty PATH entry stands for the current directory, so "/usr/bin::/opt" tries
    // /usr/bin/ffmpeg, ./ffmpeg and /opt/ffmpeg in turn.
    const std::string candidate = (directory.empty() ? "." : directory) + "/ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A non-zero exit is recorded as a non-fatal test failure with ffmpeg's error text, and also
// returned so that callers can stop. With -nostdin and -y ffmpeg neither waits for the terminal
// nor asks before overwriting a file.
bool run_ffmpeg(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{find_ffmpeg(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult run = quillon::testing::run_program(dir, argv);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.exit_status == 0;
}

bool make_clip(const ScratchDir& dir, const std::string& name, int seconds) {
  return run_ffmpeg(dir, {"-f", "lavfi", "-i", "testsrc2=size=qcif:rate=15:duration=" + std::to_string(seconds),
                          "-c:v", "libx264", "-profile:v", "baseline", "-g", "15", "-x264-params",
                          "slice-max-size=500:threads=1", "-threads", "1", "-pix_fmt", "yuv420p",
                          "-f", "h264", name});
}

const ScratchDir* video_inputs() {
  // The lambda runs on the first call only, and its result is kept even when it is null, so a
  // failed set-up is not tried again.
  static const std::unique_ptr<ScratchDir> inputs = []() -> std::unique_ptr<ScratchDir> {
    if (find_ffmpeg().empty()) return nullptr;
    auto dir = std::make_unique<ScratchDir>();
    const std::string source = "testsrc2=size=qcif:rate=15:duration=2";
    // The order matters: clip.264 comes first because the decoding, the MP4 and the packetized
    // streams are made from it, and && stops at the first failure. The MP4 step states the frame
    // rate because a raw byte stream has no container timestamps.
    const bool made =
        make_clip(*dir, "clip.264", 2) &&
        run_ffmpeg(*dir, {"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", "source.y4m"}) &&
        run_ffmpeg(*dir, {"-i", "clip.264", "-f", "yuv4mpegpipe", "decoded.y4m"}) &&
        run_ffmpeg(*dir, {"-framerate", "15", "-i", "clip.264", "-c", "copy", "clip.mp4"}) &&
        run_video(*dir, {"packetize", "clip.264", "--fps", "15", "-o", "sent.rtp"}).exit_status == 0 &&
        run_video(*dir, {"packetize", "clip.264", "--fps", "15", "--mtu", "200", "-o", "sent-200.rtp"})
                .exit_status == 0 &&
        run_video(*dir, {"packetize", "clip.264", "--fps", "15", "--stap-a", "-o", "sent-stap-a.rtp"})
                .exit_status == 0;
    EXPECT_TRUE(made) << "the test inputs could not be made";
    return made ? std::move(dir) : nullptr;
  }();
  return inputs.get();
}

// Dereferences video_inputs() unchecked; VideoProgramTest::SetUp() meets this by skipping the test
// when it is null. An input that cannot be read is written as an empty file.
void copy_inputs(const ScratchDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) dir.write(name, video_inputs()->read(name).value_or(""));
}

// Unlike run_ffmpeg(), expects nothing of the exit status, so a test can also run commands that
// are meant to fail.
RunResult run_video(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUILLON_VIDEO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return quillon::testing::run_program(dir, argv);
}

void filter_stream(const ScratchDir& dir, const std::string& from, const std::string& to,
                   const std::function<bool(std::size_t, const RtpPacket&)>& keep,
                   std::int32_t delay_ms) {
  RtpPacketStream stream;
  std::string error;
  // ASSERT_TRUE leaves only this function, which therefore has to return void; the caller carries
  // on, and `to` is not written.
  ASSERT_TRUE(load_rtp_stream(dir.path_of(from), false, &stream, &error)) << error;
  RtpPacketStream kept;
  for (std::size_t i = 0; i < stream.packets.size(); ++i) {
    // `i` counts the records of the input, dropped ones included, so i % 10 != 3 loses the packets
    // 3, 13, 23 and so on.
    if (keep(i, stream.packets[i])) {
      append_rtp_record(stream.packets[i].packet, stream.packets[i].record_ms + delay_ms, &kept);
    }
  }
  const std::string bytes(kept.bytes.begin(), kept.bytes.end());
  dir.write(to, bytes);
}

std::vector<FrameFigures> read_frames_csv(const std::string& csv) {
  std::vector<FrameFigures> frames;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // heading
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    // Columns used: 3 is the state, 7 to 10 PSNR, 11 to 14 SSIM, 15 the type and 16 to 20 the
    // counts. std::getline yields no cell after a trailing comma, so a row whose last cell is
    // empty has 20 fields and is reported here.
    if (fields.size() != 21) {
      ADD_FAILURE() << "CSV row " << line;
      continue;
    }
    FrameFigures frame;
    frame.state = fields[3];
    frame.type = fields[15];
    // The order must match columns 16 to 20.
    long* numbers[] = {&frame.bytes, &frame.nal_units_sent, &frame.nal_units_lost, &frame.decodable, &frame.mos};
    for (int k = 0; k < 5; ++k) *numbers[k] = std::strtol(fields[16 + k].c_str(), nullptr, 10);
    for (int k = 0; k < 4; ++k) {
      frame.psnr_db[k] = std::strtod(fields[7 + k].c_str(), nullptr);
      frame.ssim[k] = std::strtod(fields[11 + k].c_str(), nullptr);
    }
    frames.push_back(frame);
  }
  return frames;
}

namespace {

// The value after `key` in a stats line ("psnr_y:31.25 ..." or "Y:0.95 ...").
double stat(const std::string& line, const std::string& key) {
  // The space makes the key match only at the start of a word. In " Y:0.95" the key "Y:" is found
  // at 0 and its number starts at 0 + 1 + 2 = 3. A missing key gives NaN, which equals nothing and
  // so cannot pass for a real 0.
  const std::size_t at = line.find(" " + key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(line.c_str() + at + 1 + key.size(), nullptr);
}

}  // namespace

std::vector<FrameFigures> ffmpeg_figures(const ScratchDir& dir, const std::string& picture,
                                         const std::string& reference) {
  // Each input is split because a filter output can feed only one consumer, and both psnr and ssim
  // need it. The null output discards the pictures; only the two logs are kept.
  if (!run_ffmpeg(dir, {"-cpuflags", "0", "-i", picture, "-i", reference, "-lavfi",
                        "[0:v]split[a][b];[1:v]split[c][d];[a][c]psnr=stats_file=psnr.log;"
                        "[b][d]ssim=stats_file=ssim.log",
                        "-f", "null", "-"})) {
    return {};
  }
  std::istringstream psnr(dir.read("psnr.log").value_or(""));
  std::istringstream ssim(dir.read("ssim.log").value_or(""));
  std::vector<FrameFigures> frames;
  std::string p;
  std::string s;
  while (std::getline(psnr, p) && std::getline(ssim, s)) {
    FrameFigures frame;
    const char* psnr_keys[] = {"psnr_y:", "psnr_u:", "psnr_v:", "psnr_avg:"};
    const char* ssim_keys[] = {"Y:", "U:", "V:", "All:"};
    for (int k = 0; k < 4; ++k) {
      // The added space lets stat() find a key that opens the line.
      frame.psnr_db[k] = stat(" " + p, psnr_keys[k]);
      frame.ssim[k] = stat(" " + s, ssim_keys[k]);
    }
    frames.push_back(frame);
  }
  // Removes the logs so that a later call in the same directory cannot read these figures.
  std::remove(dir.path_of("psnr.log").c_str());
  std::remove(dir.path_of("ssim.log").c_str());
  return frames;
}

std::vector<std::int64_t> frame_stamps(const std::vector<std::uint32_t>& raw) {
  std::vector<std::int64_t> found;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The subtraction wraps modulo 2^32 and the cast makes it signed, so stamps stay right across
    // a wrap: 4294964296 followed by 3000 gives 0 and 6000. Repeats count as one frame only when
    // adjacent.
    if (i == 0 || raw[i] != raw[i - 1]) found.push_back(static_cast<std::int32_t>(raw[i] - raw[0]));
  }
  return found;
}

std::vector<std::int64_t> muxer_stamps(const std::string& path) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return {};
  avformat_find_stream_info(input, nullptr);
  AVFormatContext* muxer = nullptr;
  avformat_alloc_output_context2(&muxer, nullptr, "rtp", "rtp://127.0.0.1:5004");
  std::vector<std::uint32_t> raw;
  auto* buffer = static_cast<unsigned char*>(av_malloc(1 << 16));
  // The callback gets its state through `opaque`, so `raw` must outlive the muxer. It reports RTCP
  // as written too, but records no timestamp for it.
  muxer->pb = avio_alloc_context(
      buffer, 1 << 16, 1, &raw, nullptr,
      [](void* opaque, std::uint8_t* bytes, int size) {
        rtp::RtpHeader header;
        if (!rtp::looks_like_rtcp(bytes, static_cast<std::size_t>(size)) &&
            rtp::parse_rtp_header(bytes, static_cast<std::size_t>(size), &header)) {
          static_cast<std::vector<std::uint32_t>*>(opaque)->push_back(header.rtp_timestamp);
        }
        return size;
      },
      nullptr);
  // Both limits are set before the header is written, since the muxer sizes its packets by them.
  muxer->pb->max_packet_size = 1400;
  muxer->packet_size = 1400;
  AVStream* stream = avformat_new_stream(muxer, nullptr);
  avcodec_parameters_copy(stream->codecpar, input->streams[0]->codecpar);
  // Clears the tag copied from the input container, which need not be valid for RTP.
  stream->codecpar->codec_tag = 0;
  EXPECT_GE(avformat_write_header(muxer, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input, packet) >= 0) {
    // Uses stream->time_base only after avformat_write_header(), which may change it.
    av_packet_rescale_ts(packet, input->streams[0]->time_base, stream->time_base);
    packet->stream_index = 0;
    EXPECT_GE(av_write_frame(muxer, packet), 0);
    av_packet_unref(packet);
  }
  av_write_trailer(muxer);
  av_packet_free(&packet);
  // The buffer is freed through the context because libavformat may have replaced the one
  // allocated above, and avio_context_free() does not free it.
  av_freep(&muxer->pb->buffer);
  avio_context_free(&muxer->pb);
  avformat_free_context(muxer);
  avformat_close_input(&input);
  return frame_stamps(raw);
}

std::vector<std::vector<unsigned char>> libavformat_rtp_packets(
    const std::vector<std::vector<unsigned char>>& annexb_units, AVCodecID codec, int mtu) {
  using Packets = std::vector<std::vector<unsigned char>>;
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
        if (!rtp::looks_like_rtcp(bytes, static_cast<std::size_t>(size))) {
          static_cast<Packets*>(opaque)->emplace_back(bytes, bytes + size);
        }
        return size;
      },
      nullptr);
  muxer->pb->max_packet_size = mtu;
  muxer->packet_size = static_cast<unsigned>(mtu);
  AVStream* stream = avformat_new_stream(muxer, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = codec;
  stream->codecpar->width = 176;
  stream->codecpar->height = 144;
  stream->time_base = {1, 90000};
  EXPECT_GE(avformat_write_header(muxer, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  for (std::size_t u = 0; u < annexb_units.size(); ++u) {
    // The packet only borrows this copy, which must live until av_write_frame() returns.
    std::vector<unsigned char> bytes = annexb_units[u];
    packet->data = bytes.data();
    packet->size = static_cast<int>(bytes.size());
    // Unit 2 gets 2 * 6000 = 12000 ticks, or 2/15 s.
    packet->pts = packet->dts =
        av_rescale_q(static_cast<std::int64_t>(u) * 6000, {1, 90000}, stream->time_base);
    EXPECT_GE(av_write_frame(muxer, packet), 0);
  }
  // A null packet flushes what the muxer still holds.
  av_write_frame(muxer, nullptr);
  av_write_trailer(muxer);
  av_packet_free(&packet);
  av_freep(&muxer->pb->buffer);
  avio_context_free(&muxer->pb);
  avformat_free_context(muxer);
  return packets;
}

}  // namespace quillon::video::testing
