// SPDX-License-Identifier: GPL-3.0-or-later
// The rtpdump file format of the RTP tools (rtpplay, rtpdump), all integers
// big-endian:
//
//   "#!rtpplay1.0 ADDRESS/PORT\n"            text line
//   RD_hdr_t   start time (4-byte seconds, 4-byte microseconds),
//              source address (4), port (2), padding (2)
//   per packet RD_packet_t: length (2, this 8-byte header plus the bytes
//              that follow), plen (2, the RTP packet's length; 0 for RTCP),
//              offset (4, ms since the start time), then the packet bytes
//
// Records map to packets one to one, the offset to the record's timestamp.
#ifndef QUILLON_TOOLS_STREAM_RTPDUMP_H_
#define QUILLON_TOOLS_STREAM_RTPDUMP_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "quillon/rtp_stream_file.h"
#include "tools/common/atomic_output_file.h"

namespace quillon::stream {

constexpr std::size_t kMaxRtpdumpPacketBytes = 65535 - 8;

struct RtpdumpSource {
  std::uint32_t address = 0x0a000002;  // 10.0.0.2
  std::uint16_t port = 5004;
  std::uint32_t start_seconds = 0;  // start time, seconds since 1970
};

struct RtpdumpReport {
  std::uint64_t rtp_packets = 0;
  std::uint64_t rtcp_packets = 0;       // skipped: the simulator carries RTP only
  std::uint64_t incomplete_packets = 0; // skipped: fewer bytes stored than plen
};

// Reads an rtpdump file from `file` (named `path` in messages), calling `sink`
// with each RTP packet as a record. Fails on a missing "#!rtpplay1.0" line, a
// truncated header or packet, a length below 8, or an offset beyond 2^31 - 1.
bool read_rtpdump(std::FILE* file, const std::string& path,
                  const std::function<bool(const RtpRecord&, std::string*)>& sink,
                  RtpdumpReport* report, std::string* error);

class RtpdumpWriter {
 public:
  explicit RtpdumpWriter(const RtpdumpSource& source) : source_(source) {}
  // Creates the file and writes the text line and the file header.
  bool open(const std::string& path, std::string* error);
  // Fails on a negative timestamp or a packet above kMaxRtpdumpPacketBytes.
  bool write(const RtpRecord& record, std::uint64_t index, std::string* error);
  bool commit(std::string* error) { return output_.commit(error); }

  // The same bytes, to any stream (for tests and for open()).
  static bool write_file_header(std::FILE* out, const RtpdumpSource& source);

 private:
  RtpdumpSource source_;
  tools::AtomicOutputFile output_;
  std::string path_;
};

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_RTPDUMP_H_
