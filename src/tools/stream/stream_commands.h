// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of quillon-stream, one function each, called by the command
// line (stream_tool.cc) with its options already parsed. Each returns the exit
// status; errors go to standard error as one line (tools/common/cli.h), and an
// output file appears only when complete.
#ifndef QUILLON_TOOLS_STREAM_STREAM_COMMANDS_H_
#define QUILLON_TOOLS_STREAM_STREAM_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "tools/stream/pcap_export.h"
#include "tools/stream/rtpdump.h"
#include "tools/stream/synth.h"
#include "tools/stream/udp_transfer.h"

namespace quillon::stream {

// Dotted-quad IPv4 address, in host byte order.
std::optional<std::uint32_t> parse_ipv4(const std::string& text);

int info_command(const std::string& path, bool json);
int dump_command(const std::string& path, bool csv);
int compare_command(const std::string& input_path, const std::string& output_path,
                    const std::string& csv_path, bool list_packets, bool json);
int synth_command(const SynthOptions& options, const std::string& output_path);
int retime_command(const std::string& input_path, const std::string& output_path,
                   std::uint32_t clock_rate_hz);
int from_pcap_command(const std::string& capture_path, const std::string& output_path,
                      std::optional<std::uint16_t> port, const std::string& ssrc_text);
int to_pcap_command(const std::string& input_path, const std::string& capture_path,
                    const UdpEndpoints& endpoints, std::int64_t epoch_seconds,
                    CaptureFormat format);
int from_rtpdump_command(const std::string& dump_path, const std::string& output_path);
int to_rtpdump_command(const std::string& input_path, const std::string& dump_path,
                       const RtpdumpSource& source);
int send_command(const std::string& input_path, const SendOptions& options);
int receive_command(const std::string& output_path, const ReceiveOptions& options);

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_STREAM_COMMANDS_H_
