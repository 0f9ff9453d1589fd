// SPDX-License-Identifier: GPL-3.0-or-later
// `quillon-stream from-pcap`: the RTP packets of one stream in a capture file
// (classic pcap or pcapng, whatever libpcap reads) become stream records,
// timestamped in ms (rounded down) from the first packet taken.
//
// A UDP datagram is taken when it carries an RTP version 2 header (and no
// RTCP packet type), one of its ports is `port` (if given) and its SSRC is
// `ssrc` (if given). Frames whose datagram was not captured whole (snap
// length, IP fragments) are skipped and counted.
#ifndef QUILLON_TOOLS_STREAM_PCAP_IMPORT_H_
#define QUILLON_TOOLS_STREAM_PCAP_IMPORT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tools/rtp/stream_io.h"

namespace quillon::stream {

struct PcapSelection {
  std::optional<std::uint16_t> port;
  std::optional<std::uint32_t> ssrc;
};

struct PcapImportReport {
  std::uint64_t frames = 0;
  std::uint64_t udp_datagrams = 0;
  std::uint64_t incomplete_frames = 0;  // truncated or a non-first IP fragment
  std::uint64_t packets_taken = 0;
  std::map<std::uint32_t, std::uint64_t> ssrcs;  // SSRC -> RTP packets that matched --port
};

// Reads `capture_path` and writes the selected packets to `writer`. Fails when
// the file cannot be read as a capture, its link type is not supported, no
// packet is selected, or (without an SSRC given) the selected packets belong
// to more than one SSRC. The caller commits `writer` only on success.
bool import_pcap(const std::string& capture_path, const PcapSelection& selection,
                 rtp::StreamFileWriter& writer, PcapImportReport* report, std::string* error);

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_PCAP_IMPORT_H_
