// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/snapshots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/common/atomic_output_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace quillon::video {

namespace {

// Keeps the worst-scoring frames of an evaluation in memory and later writes them as PNG files.
// offer() runs once per candidate and holds copies of the pictures in kept_; write() then sorts
// those by position and passes each pair to side_by_side_png. That function draws both pictures
// into one RGB frame of double width through to_rgb and encodes it, while AvFree releases the
// libav objects on whichever path returns.
struct AvFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Converts `picture` to RGB24 into `rgb` at column `x`.
bool to_rgb(const YuvPicture& picture, AVFrame* rgb, int x) {
  // Input and output sizes are equal, so this changes the pixel format and does not resize.
  std::unique_ptr<SwsContext, AvFree> scaler(sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P,
                                                            picture.width, picture.height, AV_PIX_FMT_RGB24,
                                                            SWS_POINT, nullptr, nullptr, nullptr));
  if (scaler == nullptr) return false;
  const std::uint8_t* planes[3] = {picture.plane(0), picture.plane(1), picture.plane(2)};
  const int strides[3] = {picture.plane_width(0), picture.plane_width(1), picture.plane_width(2)};
  // RGB24 takes 3 bytes per pixel: for a left picture 176 wide, the right one starts at byte 528
  // of the row. The stride stays that of the double-width frame, so rows step over the other half.
  std::uint8_t* out[1] = {rgb->data[0] + 3 * x};
  const int out_strides[1] = {rgb->linesize[0]};
  return sws_scale(scaler.get(), planes, strides, 0, picture.height, out, out_strides) == picture.height;
}

}  // namespace

void Snapshots::offer(std::int64_t position, double psnr_db, const YuvPicture& shown, const YuvPicture& reference) {
  // The negated comparison also turns away a NaN. A count of 0 must stop here, or max_element
  // below would give the end of an empty vector.
  if (!(psnr_db < below_db_) || count_ == 0) return;
  if (kept_.size() == count_) {
    const auto best = std::max_element(kept_.begin(), kept_.end(),
                                       [](const Kept& a, const Kept& b) { return a.psnr_db < b.psnr_db; });
    // A tie keeps the frame already held. With 30 and 35 dB kept and room for two, 33 replaces 35,
    // but another 35 is dropped.
    if (best->psnr_db <= psnr_db) return;
    kept_.erase(best);
  }
  kept_.push_back({position, psnr_db, shown, reference});
}

bool side_by_side_png(const YuvPicture& left, const YuvPicture& right, std::vector<unsigned char>* png,
                      std::string* error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  std::unique_ptr<AVCodecContext, AvFree> encoder(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
  std::unique_ptr<AVFrame, AvFree> rgb(av_frame_alloc());
  std::unique_ptr<AVPacket, AvFree> packet(av_packet_alloc());
  if (encoder == nullptr || rgb == nullptr || packet == nullptr) {
    *error = "libavcodec has no PNG encoder";
    return false;
  }
  // The right picture starts at column left.width, so a larger one would be drawn outside this
  // frame.
  encoder->width = 2 * left.width;
  encoder->height = left.height;
  encoder->pix_fmt = AV_PIX_FMT_RGB24;
  encoder->time_base = {1, 25};
  rgb->format = AV_PIX_FMT_RGB24;
  rgb->width = encoder->width;
  rgb->height = encoder->height;
  // The order matters: the frame's buffer is allocated from the format and size set above, and
  // must exist before to_rgb draws into it. One frame goes in and its packet must come out at
  // once, as the encoder is not drained.
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0 || av_frame_get_buffer(rgb.get(), 0) < 0 ||
      !to_rgb(left, rgb.get(), 0) || !to_rgb(right, rgb.get(), left.width) ||
      avcodec_send_frame(encoder.get(), rgb.get()) < 0 || avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
    *error = "cannot encode a PNG picture";
    return false;
  }
  // Copied because the packet frees its data on return.
  png->assign(packet->data, packet->data + packet->size);
  return true;
}

bool Snapshots::write(const std::string& directory, std::vector<std::string>* names, std::string* error) const {
  // An existing directory is fine; a missing parent is an error, since mkdir makes just the last
  // component.
  if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make the directory " + directory + ": " + std::strerror(errno);
    return false;
  }
  // Sorts pointers, which leaves kept_ unchanged in this const method and moves no pictures.
  std::vector<const Kept*> order;
  for (const Kept& kept : kept_) order.push_back(&kept);
  std::sort(order.begin(), order.end(), [](const Kept* a, const Kept* b) { return a->position < b->position; });
  for (const Kept* kept : order) {
    std::vector<unsigned char> png;
    if (!side_by_side_png(kept->shown, kept->reference, &png, error)) return false;
    char name[32];
    // Position 42 gives frame-000042.png. Even the longest 64-bit number fits: 6 + 20 + 4
    // characters and the terminator make 31.
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(kept->position));
    tools::AtomicOutputFile out;
    const std::string path = directory + "/" + name;
    if (!out.open(path, error)) return false;
    if (std::fwrite(png.data(), 1, png.size(), out.stream()) != png.size()) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    // Pictures are committed one by one, so after a failure names holds those already done.
    if (!out.commit(error)) return false;
    names->push_back(name);
  }
  return true;
}

}  // namespace quillon::video
