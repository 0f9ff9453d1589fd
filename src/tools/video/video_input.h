// SPDX-License-Identifier: GPL-3.0-or-later
// The coded video to packetize: an H.264 or H.265 Annex B byte stream, or a
// container (MP4, Matroska, ...) whose H.264 or H.265 track libavformat
// demuxes and the h264_mp4toannexb or hevc_mp4toannexb filter turns into a
// byte stream with the parameter sets in band. Either way: access units with their send time and RTP time.
#ifndef QUILLON_TOOLS_VIDEO_VIDEO_INPUT_H_
#define QUILLON_TOOLS_VIDEO_VIDEO_INPUT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/video/annexb_reader.h"
#include "tools/video/frame_rate.h"
#include "tools/video/video_codec.h"

namespace quillon::video {

struct TimedAccessUnit {
  AccessUnit unit;
  std::int32_t send_ms = 0;      // the record timestamp of its packets
  std::int64_t rtp_ticks = 0;    // 90 kHz, from 0 (before the stream's random offset)
};

struct VideoInput {
  std::vector<unsigned char> bytes;  // the Annex B stream that the units point into
  std::vector<TimedAccessUnit> units;
  double frames_per_second = 0;
  bool from_container = false;
  VideoCodec codec = VideoCodec::kH264;
  std::vector<std::string> warnings;  // things off that did not stop the reading
};

// Reads `path` ("-": standard input, a byte stream only). A byte stream takes
// its rate from `fps` or else its VUI timing: the unit decoded i-th is sent at
// floor(i * 1000 / fps) ms and stamped round(p * 90000 / fps) for its
// presentation position p (presentation_order.h). A container takes its own
// timestamps, put on the grid of its frame rate when they all lie within a
// tick of it (millisecond stamps of Matroska), and `fps`, when given, must
// match that rate. The codec is `codec` when given, else H.265 for a byte
// stream that looks like it (h265_reader.h) or a container's H.265 track,
// else H.264. Fails with *error naming the file.
bool read_video_input(const std::string& path, std::optional<FrameRate> fps, std::optional<VideoCodec> codec,
                      VideoInput* input, std::string* error);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_VIDEO_INPUT_H_
