// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/video_summary.h"

#include <algorithm>

namespace quillon::video {

namespace {
// Condenses the per-frame rows of an evaluation into one set of totals, means and shares. A single
// pass over the frames counts states, types and MOS classes, tracks the current run of frozen
// frames and adds up the quality values. The sums are then divided by the frame count, and freeze
// lengths are converted to milliseconds at the given rate. Infinite PSNRs are limited before they
// are added, since one of them would make the whole mean infinite.
double capped(double psnr_db) { return std::min(psnr_db, kPsnrCapDb); }
}  // namespace

// The bounds are exclusive: exactly 37 dB gives class 4 and exactly 20 dB gives class 1. Infinity
// gives 5, and a NaN fails every comparison and gives 1.
int mos_class(double psnr_db) {
  if (psnr_db > 37) return 5;
  if (psnr_db > 31) return 4;
  if (psnr_db > 25) return 3;
  if (psnr_db > 20) return 2;
  return 1;
}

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
  double mse_y = 0;
  double mse_all = 0;
  for (const FrameQuality& frame : frames) {
    if (frame.decodable) ++summary.frames_decodable;
    summary.mean_mos += frame.mos;
    // Requires a mos from 1 to 5, the range of mos_class(); a 0 would index before the array.
    ++summary.frames_by_mos[frame.mos - 1];
    const auto type = static_cast<std::size_t>(frame.type);
    ++summary.frames_of_type[type];
    // A late packet counts as a loss here: a frame with none lost and one late is included.
    if (frame.packets_lost + frame.packets_late > 0) ++summary.frames_of_type_with_losses[type];
    mse_y += frame.quality.mse[0];
    mse_all += frame.quality.mse_all;
    // `freeze` still holds the run length before this frame, so zero means a new run starts. This
    // test must stay ahead of the update below. For decoded, frozen, frozen, decoded, frozen it
    // counts 2 stalls, with a longest freeze of 2.
    if (frame.state == FrameState::kFrozen && freeze == 0) ++summary.stalls;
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
    // Compares the uncapped value with a strict bound, so a frame at exactly 30 dB is not counted.
    if (quality.psnr_all_db < 30) ++below_30;
    if (quality.psnr_all_db < 25) ++below_25;
  }
  // With no frames the divisions are skipped, which avoids 0/0.
  if (!frames.empty()) {
    const auto count = static_cast<double>(frames.size());
    summary.mean_psnr_y_db /= count;
    summary.mean_psnr_db /= count;
    summary.mean_ssim_y /= count;
    summary.mean_ssim /= count;
    summary.share_below_30_db = static_cast<double>(below_30) / count;
    summary.share_below_25_db = static_cast<double>(below_25) / count;
    summary.decodable_frame_rate = static_cast<double>(summary.frames_decodable) / count;
    summary.mean_mos /= count;
    summary.mean_mse_psnr_y_db = psnr_from_mse(mse_y / count);
    summary.mean_mse_psnr_db = psnr_from_mse(mse_all / count);
  }
  // Without a positive rate the durations are not computed. At 15 frames/s, a run of 3 frames
  // lasts 200 ms.
  if (summary.frames_per_second > 0) {
    summary.longest_freeze_ms =
        static_cast<double>(summary.longest_freeze_frames) * 1000.0 / summary.frames_per_second;
    summary.stalled_ms = static_cast<double>(summary.frames_frozen) * 1000.0 / summary.frames_per_second;
  }
  return summary;
}

}  // namespace quillon::video
