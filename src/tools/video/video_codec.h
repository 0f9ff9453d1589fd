// SPDX-License-Identifier: GPL-3.0-or-later
// The two video codecs that quillon-video carries: H.264 (RTP payload format
// RFC 6184) and H.265 (RFC 7798).
#ifndef QUILLON_TOOLS_VIDEO_VIDEO_CODEC_H_
#define QUILLON_TOOLS_VIDEO_VIDEO_CODEC_H_

#include <optional>
#include <string>

namespace quillon::video {

enum class VideoCodec { kH264, kH265 };

inline const char* codec_name(VideoCodec codec) { return codec == VideoCodec::kH264 ? "H.264" : "H.265"; }

// "h264" or "h265", as --codec takes them.
inline std::optional<VideoCodec> parse_codec(const std::string& text) {
  if (text == "h264") return VideoCodec::kH264;
  if (text == "h265") return VideoCodec::kH265;
  return std::nullopt;
}

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_VIDEO_CODEC_H_
