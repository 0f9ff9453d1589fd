// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/h264_decoder.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace quillon::video {

namespace {

// Wraps libavcodec so that one access unit goes in and finished pictures come out through a sink,
// copied into tightly packed planes. open() must succeed before decode() or flush(), which both
// send to the decoder and then let receive() drain it. The unit number travels as the packet's pts
// and returns on the frame, which ties a picture to its unit even when pictures are reordered. One
// frame, one packet and one spare picture are reused from call to call.
std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// The libavcodec free functions take the address of a pointer in order to null it; here that is
// the parameter, a local copy, which is enough for a unique_ptr deleter.
void H264Decoder::AvFree::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void H264Decoder::AvFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void H264Decoder::AvFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }

bool H264Decoder::open(std::string* error, VideoCodec codec) {
  const std::string name = codec_name(codec);
  // Damaged streams make the decoder log a line per concealed slice; the
  // evaluation reports what matters itself.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* decoder = avcodec_find_decoder(codec == VideoCodec::kH265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (decoder == nullptr) {
    *error = "libavcodec has no " + name + " decoder";
    return false;
  }
  context_.reset(avcodec_alloc_context3(decoder));
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
    *error = "no memory for the " + name + " decoder";
    return false;
  }
  context_->thread_count = 1;
  context_->thread_type = 0;
  context_->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
  // Without this flag the decoder may hold back frames it knows to be corrupt, and their units
  // would yield no picture.
  context_->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
  const int status = avcodec_open2(context_.get(), decoder, nullptr);
  if (status < 0) {
    *error = "cannot open the " + name + " decoder: " + av_text(status);
    return false;
  }
  return true;
}

bool H264Decoder::decode(std::span<const unsigned char> annexb, std::int64_t unit,
                         const PictureSink& sink, std::string* error) {
  if (annexb.empty()) return true;
  // The decoder reads a little beyond the data: give it zeroed padding.
  std::vector<unsigned char> padded(annexb.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), annexb.data(), annexb.size());
  packet_->data = padded.data();
  packet_->size = static_cast<int>(annexb.size());
  packet_->pts = unit;
  packet_->dts = AV_NOPTS_VALUE;
  // Damaged data is reported with an error status; the decoder conceals it
  // and goes on, and so does this.
  avcodec_send_packet(context_.get(), packet_.get());
  // The packet does not own the bytes. libavcodec makes its own copy of data that is not reference
  // counted, and clearing the pointer keeps the reused packet from pointing into `padded` after it
  // is freed.
  packet_->data = nullptr;
  packet_->size = 0;
  return receive(sink, error);
}

bool H264Decoder::flush(const PictureSink& sink, std::string* error) {
  // A null packet starts draining: the decoder gives out what it holds and then reports the end of
  // the stream. It takes no new packets after that until avcodec_flush_buffers() resets it.
  avcodec_send_packet(context_.get(), nullptr);
  if (!receive(sink, error)) return false;
  avcodec_flush_buffers(context_.get());
  return true;
}

bool H264Decoder::receive(const PictureSink& sink, std::string* error) {
  for (;;) {
    const int status = avcodec_receive_frame(context_.get(), frame_.get());
    // EAGAIN means that the decoder wants more input, the normal end of decode(); AVERROR_EOF is
    // the normal end of flush().
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
    if (status < 0) return true;  // a damaged unit: nothing to show for it
    const auto format = static_cast<AVPixelFormat>(frame_->format);
    // YUVJ420P has the same 8-bit 4:2:0 layout as YUV420P and differs in its sample range, so one
    // copy loop serves both.
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
      *error = std::string("decodes to pixel format ") +
               (av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "unknown") +
               "; only 8-bit 4:2:0 is supported";
      av_frame_unref(frame_.get());
      return false;
    }
    YuvPicture picture = std::move(spare_);
    picture.resize(frame_->width, frame_->height);  // every sample is copied below
    for (int p = 0; p < 3; ++p) {
      const std::size_t row_bytes = static_cast<std::size_t>(picture.plane_width(p));
      for (int y = 0; y < picture.plane_height(p); ++y) {
        // Rows are copied one by one because linesize can exceed the row's width through padding,
        // or be negative for a picture stored bottom up; hence the signed offset.
        std::memcpy(picture.plane(p) + row_bytes * static_cast<std::size_t>(y),
                    frame_->data[p] + static_cast<std::ptrdiff_t>(frame_->linesize[p]) * y,
                    row_bytes);
      }
    }
    DecodedPicture decoded;
    decoded.unit = frame_->pts;
    decoded.corrupt = (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame_->decode_error_flags != 0;
    decoded.picture = &picture;
    av_frame_unref(frame_.get());
    sink(decoded);
    // If the sink called recycle() during the call, spare_ already holds storage and is kept.
    if (spare_.planes.empty()) spare_ = std::move(picture);  // the sink did not take it
  }
}

}  // namespace quillon::video
