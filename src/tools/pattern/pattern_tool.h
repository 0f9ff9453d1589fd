// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of quillon-pattern: parses the command line, runs one command and
// returns the exit status, following the conventions of tools/common/cli.h.
// main.cc hands it to run_program.
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_TOOL_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_TOOL_H_

namespace quillon::pattern {

int run_pattern_tool(int argc, char** argv);

}  // namespace quillon::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_TOOL_H_
