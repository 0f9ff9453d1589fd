// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of quillon-sweep: parses the command line, runs one command and
// returns the exit status, following the conventions of tools/common/cli.h.
// main.cc hands it to run_program.
#ifndef QUILLON_TOOLS_SWEEP_SWEEP_TOOL_H_
#define QUILLON_TOOLS_SWEEP_SWEEP_TOOL_H_

namespace quillon::sweep {

int run_sweep_tool(int argc, char** argv);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_SWEEP_TOOL_H_
