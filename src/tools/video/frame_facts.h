// SPDX-License-Identifier: GPL-3.0-or-later
// What a receiver knows of each frame without decoding it: its type and
// coded size as sent, its NAL units sent and lost, and whether it lost slice
// data or predicts from damage (reference_damage.h). Frames are taken in
// decoding order, each as sent and as received, of an H.264 or H.265 stream.
#ifndef QUILLON_TOOLS_VIDEO_FRAME_FACTS_H_
#define QUILLON_TOOLS_VIDEO_FRAME_FACTS_H_

#include <cstdint>
#include <set>
#include <vector>

#include "tools/video/h264_depacketizer.h"
#include "tools/video/h265_damage.h"
#include "tools/video/reference_damage.h"

namespace quillon::video {

struct FrameFacts {
  PictureType type = PictureType::kPredicted;
  std::int64_t bytes = 0;  // of its NAL units as sent
  int nal_units_sent = 0;
  int nal_units_lost = 0;  // not arrived whole
  bool damaged = false;    // lost slice data, or may predict from a damaged reference
  // Every packet arrived in time and every reference is intact (EvalVid's
  // decodable frame).
  bool decodable = false;
};

class FrameFactsReader {
 public:
  explicit FrameFactsReader(VideoCodec codec = VideoCodec::kH264) : codec_(codec) {}
  FrameFacts next(const VideoFrame& sent, const VideoFrame& received);

 private:
  // The NAL units of one frame's bytes; false when they do not split.
  bool split(const std::vector<unsigned char>& annexb, std::vector<NalUnit>* nal_units) const;

  VideoCodec codec_;
  ReferenceDamage reference_damage_;
  H265ReferenceDamage h265_damage_;
  std::set<std::vector<unsigned char>> parameter_sets_;  // those that arrived
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_FRAME_FACTS_H_
