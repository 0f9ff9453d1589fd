// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-pattern: makes, inspects and converts bit-error patterns.
#include "tools/common/cli.h"
#include "tools/pattern/pattern_tool.h"

int main(int argc, char** argv) {
  return quillon::tools::run_program("quillon-pattern", argc, argv,
                                     quillon::pattern::run_pattern_tool);
}
