// The command line of quillon-video: packetize, depacketize and evaluate.
#ifndef QUILLON_TOOLS_VIDEO_VIDEO_TOOL_H_
#define QUILLON_TOOLS_VIDEO_VIDEO_TOOL_H_

namespace quillon::video {

// Parses the command line and runs the chosen command; returns the exit status.
int run_video_tool(int argc, char** argv);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_VIDEO_TOOL_H_
