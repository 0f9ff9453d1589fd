// SPDX-License-Identifier: GPL-3.0-or-later
// Transitional: every other program declares its entry in its own
// <program>_tool.h. This header keeps quillon-sweep's for its main.cc, and
// goes once the sweep declares its entry itself.
#ifndef QUILLON_TOOLS_COMMON_PROGRAM_ENTRIES_H_
#define QUILLON_TOOLS_COMMON_PROGRAM_ENTRIES_H_

namespace quillon::sweep {
int run_sweep_tool(int argc, char** argv);
}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_COMMON_PROGRAM_ENTRIES_H_
