// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-stream: makes, inspects, compares and converts the RTP stream files
// that quillon reads and writes.
#include "tools/common/cli.h"
#include "tools/stream/stream_tool.h"

int main(int argc, char** argv) {
  return quillon::tools::run_program("quillon-stream", argc, argv,
                                     quillon::stream::run_stream_tool);
}
