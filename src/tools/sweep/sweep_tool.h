// The command line of quillon-sweep: its commands and options, parsed with the
// shared command-line layer (tools/common/cli.h).
#ifndef QUILLON_TOOLS_SWEEP_SWEEP_TOOL_H_
#define QUILLON_TOOLS_SWEEP_SWEEP_TOOL_H_

namespace quillon::sweep {

int run_sweep_tool(int argc, char** argv);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_SWEEP_TOOL_H_
