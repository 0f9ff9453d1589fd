// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-video: packetizes H.264 or H.265 into RTP stream files, depacketizes what
// arrived and measures the quality of the decoded pictures frame by frame.
#include "tools/common/cli.h"
#include "tools/video/video_tool.h"

int main(int argc, char** argv) {
  return quillon::tools::run_program("quillon-video", argc, argv, quillon::video::run_video_tool);
}
