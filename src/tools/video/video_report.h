// SPDX-License-Identifier: GPL-3.0-or-later
// What quillon-video prints and writes: the summaries as text or JSON, and the
// per-frame CSV of an evaluation.
#ifndef QUILLON_TOOLS_VIDEO_VIDEO_REPORT_H_
#define QUILLON_TOOLS_VIDEO_VIDEO_REPORT_H_

#include <cstdio>
#include <string>

#include "tools/common/json_output.h"
#include "tools/video/h264_depacketizer.h"
#include "tools/video/video_evaluation.h"

namespace quillon::video {

// The packet and frame counts of depacketize, as aligned text lines.
void write_depacketize_text(std::FILE* out, const DepacketizeCounts& counts, bool with_sent);
tools::Json depacketize_json(const DepacketizeCounts& counts, bool with_sent);

void write_summary_text(std::FILE* out, const QualitySummary& summary);
tools::Json summary_json(const QualitySummary& summary);

// One heading line and one row per frame; an infinite PSNR is written "inf".
void write_frames_csv(std::FILE* out, const std::vector<FrameQuality>& frames);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_VIDEO_REPORT_H_
