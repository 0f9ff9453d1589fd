// SPDX-License-Identifier: GPL-3.0-or-later
// The plot of an evaluation: PSNR of every frame (Y and whole picture, infinite
// values drawn at the cap) with the frames that lost packets marked by the
// number they lost. Rendered by gnuplot as SVG.
#ifndef QUILLON_TOOLS_VIDEO_QUALITY_PLOT_H_
#define QUILLON_TOOLS_VIDEO_QUALITY_PLOT_H_

#include <cstdio>
#include <string>
#include <vector>

#include "tools/video/video_evaluation.h"

namespace quillon::video {

// The gnuplot script, data included, that draws the plot as SVG to its
// standard output (tools/common/gnuplot.h runs it).
std::string quality_plot_script(const std::vector<FrameQuality>& frames, const std::string& title);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_QUALITY_PLOT_H_
