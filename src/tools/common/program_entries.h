// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of each companion program: parses the command line, runs one
// command and returns the exit status, following the conventions of cli.h.
// Each is defined in its program's *_tool.cc; the program's main.cc hands it
// to run_program.
#ifndef QUILLON_TOOLS_COMMON_PROGRAM_ENTRIES_H_
#define QUILLON_TOOLS_COMMON_PROGRAM_ENTRIES_H_

namespace quillon::tools::pattern {
int run_pattern_tool(int argc, char** argv);
}  // namespace quillon::tools::pattern

namespace quillon::tools {
int run_stream_tool(int argc, char** argv);
}  // namespace quillon::tools

namespace quillon::sweep {
int run_sweep_tool(int argc, char** argv);
}  // namespace quillon::sweep

namespace quillon::video {
int run_video_tool(int argc, char** argv);
}  // namespace quillon::video

#endif  // QUILLON_TOOLS_COMMON_PROGRAM_ENTRIES_H_
