// SPDX-License-Identifier: GPL-3.0-or-later
// The summary figures of an evaluation, from its per-frame rows.
#ifndef QUILLON_TOOLS_VIDEO_VIDEO_SUMMARY_H_
#define QUILLON_TOOLS_VIDEO_VIDEO_SUMMARY_H_

#include <vector>

#include "tools/video/video_evaluation.h"

namespace quillon::video {

// Means count infinite PSNR as kPsnrCapDb; the shares below 30 and 25 dB use
// the PSNR of the whole picture; a freeze is a run of frozen frames, its
// length in ms the frames times the frame interval; a stall is any such run,
// and the time stalled all frozen frames. The mean-MSE PSNRs take the mean of
// the frames' MSEs first (no cap needed).
QualitySummary summarize(const std::vector<FrameQuality>& frames, const DepacketizeCounts& packets,
                         FrameRate rate);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_VIDEO_SUMMARY_H_
