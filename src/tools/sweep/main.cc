// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-sweep: runs the simulator over the conditions of an experiment in
// parallel and summarises each condition (see sweep_commands.h).
#include "tools/common/cli.h"
#include "tools/sweep/sweep_tool.h"

int main(int argc, char** argv) {
  return quillon::tools::run_program("quillon-sweep", argc, argv, quillon::sweep::run_sweep_tool);
}
