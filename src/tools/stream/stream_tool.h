// The command line of quillon-stream: parses the arguments, runs one command
// (stream_commands.h) and returns the exit status (tools/common/cli.h).
#ifndef QUILLON_TOOLS_STREAM_STREAM_TOOL_H_
#define QUILLON_TOOLS_STREAM_STREAM_TOOL_H_

namespace quillon::tools {

int run_stream_tool(int argc, char** argv);

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_STREAM_STREAM_TOOL_H_
