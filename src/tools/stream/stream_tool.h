// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of quillon-stream: parses the command line, runs one command and
// returns the exit status, following the conventions of tools/common/cli.h.
// main.cc hands it to run_program.
#ifndef QUILLON_TOOLS_STREAM_STREAM_TOOL_H_
#define QUILLON_TOOLS_STREAM_STREAM_TOOL_H_

namespace quillon::stream {

int run_stream_tool(int argc, char** argv);

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_STREAM_TOOL_H_
