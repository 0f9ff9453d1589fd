#include "tools/video/video_summary.h"

#include <algorithm>

namespace quillon::video {

namespace {
double capped(double psnr_db) { return std::min(psnr_db, kPsnrCapDb); }
}  // namespace

QualitySummary summarize(const std::vector<FrameQuality>& frames, const DepacketizeCounts& packets,
                         FrameRate rate) {
  QualitySummary summary;
  summary.packets_sent = packets.packets_sent;
  summary.packets_received = packets.packets_received;
  summary.packets_lost = packets.packets_lost;
  summary.packets_late = packets.packets_late;
  summary.frames_per_second = rate.frames_per_second();
  summary.frames_sent = static_cast<std::int64_t>(frames.size());
  std::int64_t freeze = 0;
  std::int64_t below_30 = 0;
  std::int64_t below_25 = 0;
  for (const FrameQuality& frame : frames) {
    switch (frame.state) {
      case FrameState::kDecoded:
        ++summary.frames_decoded;
        break;
      case FrameState::kConcealed:
        ++summary.frames_concealed;
        break;
      case FrameState::kFrozen:
        ++summary.frames_frozen;
        break;
    }
    freeze = frame.state == FrameState::kFrozen ? freeze + 1 : 0;
    summary.longest_freeze_frames = std::max(summary.longest_freeze_frames, freeze);
    const PictureQuality& quality = frame.quality;
    summary.mean_psnr_y_db += capped(quality.psnr_db[0]);
    summary.mean_psnr_db += capped(quality.psnr_all_db);
    summary.mean_ssim_y += quality.ssim[0];
    summary.mean_ssim += quality.ssim_all;
    if (quality.psnr_all_db < 30) ++below_30;
    if (quality.psnr_all_db < 25) ++below_25;
  }
  if (!frames.empty()) {
    const auto count = static_cast<double>(frames.size());
    summary.mean_psnr_y_db /= count;
    summary.mean_psnr_db /= count;
    summary.mean_ssim_y /= count;
    summary.mean_ssim /= count;
    summary.share_below_30_db = static_cast<double>(below_30) / count;
    summary.share_below_25_db = static_cast<double>(below_25) / count;
  }
  if (summary.frames_per_second > 0) {
    summary.longest_freeze_ms =
        static_cast<double>(summary.longest_freeze_frames) * 1000.0 / summary.frames_per_second;
  }
  return summary;
}

}  // namespace quillon::video
