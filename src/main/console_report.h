// SPDX-License-Identifier: GPL-3.0-or-later
// The short report of a complete run on standard output: the packets the
// packet data agent completed, of them the lost ones, and the loss rate.
#ifndef QUILLON_MAIN_CONSOLE_REPORT_H_
#define QUILLON_MAIN_CONSOLE_REPORT_H_

#include <cstdio>

#include "packet_data_agent/packet_data_agent.h"

namespace quillon {

void print_console_report(std::FILE* console, const PacketDataAgent& packet_agent);

}  // namespace quillon

#endif  // QUILLON_MAIN_CONSOLE_REPORT_H_
