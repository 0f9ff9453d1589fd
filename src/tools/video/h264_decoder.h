// SPDX-License-Identifier: GPL-3.0-or-later
// libavcodec's H.264 (or HEVC) decoder, set up so that a damaged stream decodes the
// same way on every run: one thread (frame threads make the decoding of a
// damaged stream differ from run to run, slice threads switch error
// concealment off), error concealment on, and damaged pictures output.
//
// Access units go in one at a time, each tagged with a number; pictures come
// out with the number of the unit they were decoded from.
#ifndef QUILLON_TOOLS_VIDEO_H264_DECODER_H_
#define QUILLON_TOOLS_VIDEO_H264_DECODER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "tools/video/video_codec.h"
#include "tools/video/yuv_picture.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace quillon::video {

struct DecodedPicture {
  std::int64_t unit = 0;  // the tag of the access unit it came from
  bool corrupt = false;   // the decoder saw errors in it
  YuvPicture* picture = nullptr;  // the sink may take it (std::move)
};

using PictureSink = std::function<void(const DecodedPicture&)>;

class H264Decoder {
 public:
  // Opens libavcodec's decoder of `codec` (H.264, or HEVC for H.265).
  bool open(std::string* error, VideoCodec codec = VideoCodec::kH264);

  // Decodes one access unit of Annex B bytes (may be empty: nothing is sent).
  // Pictures that become ready go to `sink`. Errors in the data are not
  // failures; only a picture in a format other than 8-bit 4:2:0 is.
  bool decode(std::span<const unsigned char> annexb, std::int64_t unit, const PictureSink& sink,
              std::string* error);

  // Gives back a picture that a sink took, so that its storage is used again.
  void recycle(YuvPicture&& picture) { spare_ = std::move(picture); }

  // Outputs the pictures still held for reordering, then forgets all state,
  // as at the start of a stream.
  bool flush(const PictureSink& sink, std::string* error);

 private:
  bool receive(const PictureSink& sink, std::string* error);

  // Frees what libavcodec allocated, each with its own free function.
  struct AvFree {
    void operator()(AVCodecContext* context) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
  };

  std::unique_ptr<AVCodecContext, AvFree> context_;
  std::unique_ptr<AVFrame, AvFree> frame_;
  std::unique_ptr<AVPacket, AvFree> packet_;
  YuvPicture spare_;  // storage for the next picture
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_H264_DECODER_H_
