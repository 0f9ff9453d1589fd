// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/console_report.h"

#include <string_view>

#include "common/text_format.h"

namespace quillon {

namespace {

// Prints the short report by filling one fixed text block from the packet agent's delivery counts
// and loss rate. The conversions in kReport take their values by position: total, lost, then the
// rate as %e.
constexpr std::string_view kReport = text_block(R"(
-------------------- 3GPP Simulation Report ------------------------------
total number of RTP packets transmitted:       %10d
number of lost RTP packets:                    %10d
packet loss rate:                              %e

)");

}  // namespace

void print_console_report(std::FILE* console, const PacketDataAgent& packet_agent) {
  const DeliveryCounts& counts = packet_agent.counts();
  print_to(console, kReport, counts.packets_total, counts.packets_lost, packet_agent.loss_rate());
}

}  // namespace quillon
