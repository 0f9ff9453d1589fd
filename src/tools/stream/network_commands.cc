// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-stream send and receive: stream files to and from UDP.
#include <cinttypes>
#include <cstdio>

#include "tools/common/cli.h"
#include "tools/stream/stream_commands.h"

namespace quillon::stream {

// Runs the two network subcommands. Each hands its options to a transfer function, returns through
// tools::fail with the error text if that fails, and otherwise prints the counts that the transfer
// filled in.
int send_command(const std::string& input_path, const SendOptions& options) {
  SendCounts counts;
  std::string error;
  if (!send_stream(input_path, options, &counts, &error)) return tools::fail(error);
  std::printf("%-22s %10" PRIu64 "\n", "datagrams sent", counts.datagrams);
  std::printf("%-22s %10" PRIu64 "\n", "bytes", counts.bytes);
  std::printf("%-22s %10.3f s (to %s)\n", "took", counts.seconds, options.to.c_str());
  return tools::finish_stdout();
}

int receive_command(const std::string& output_path, const ReceiveOptions& options) {
  ReceiveCounts counts;
  std::string error;
  if (!receive_stream(output_path, options, &counts, &error)) return tools::fail(error);
  // An output path of "-" moves the report to stderr, so that stdout stays free of report text.
  std::FILE* report = output_path == "-" ? stderr : stdout;
  std::fprintf(report, "%-22s %10" PRIu64 "\n", "datagrams recorded", counts.datagrams);
  std::fprintf(report, "%-22s %10" PRIu64 "\n", "bytes", counts.bytes);
  std::fprintf(report, "%-22s %10" PRIu64 "\n", "RTCP left out", counts.rtcp);
  // A stop by a signal is no failure: it adds this line and returns as a complete run does.
  if (counts.interrupted) std::fprintf(report, "stopped by a signal; the file holds what arrived until then\n");
  return tools::finish_stdout();
}

}  // namespace quillon::stream
