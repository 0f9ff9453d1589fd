// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of quillon-video: parses the command line, runs one command and
// returns the exit status, following the conventions of tools/common/cli.h.
// main.cc hands it to run_program.
#ifndef QUILLON_TOOLS_VIDEO_VIDEO_TOOL_H_
#define QUILLON_TOOLS_VIDEO_VIDEO_TOOL_H_

namespace quillon::video {

int run_video_tool(int argc, char** argv);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_VIDEO_TOOL_H_
