// SPDX-License-Identifier: GPL-3.0-or-later
// `quillon-stream to-pcap`: stream records as a capture file, one
// Ethernet/IPv4/UDP frame per record, with the record's packet as the UDP
// payload and the record's timestamp, counted from `epoch_seconds`, as the
// frame's time (microsecond resolution, link type Ethernet). The classic pcap
// file is written by libpcap; pcapng by the blocks of pcapng_blocks.h. The
// frames are built here.
//
// Frame: Ethernet 02:00:00:00:00:01 -> 02:00:00:00:00:02, type IPv4; IPv4
// header of 20 bytes (TTL 64, don't-fragment, identification = record index
// mod 2^16, header checksum); UDP header with its length and checksum.
#ifndef QUILLON_TOOLS_STREAM_PCAP_EXPORT_H_
#define QUILLON_TOOLS_STREAM_PCAP_EXPORT_H_

#include <pcap/pcap.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quillon/rtp_stream_file.h"
#include "tools/common/atomic_output_file.h"
#include "tools/stream/frame_headers.h"

namespace quillon::stream {

struct UdpEndpoints {
  std::uint32_t source_address = 0x0a000001;       // 10.0.0.1
  std::uint32_t destination_address = 0x0a000002;  // 10.0.0.2
  std::uint16_t source_port = 5004;
  std::uint16_t destination_port = 5004;
};

// The one's-complement sum of 16-bit big-endian words, folded and inverted,
// over `bytes` and the running `partial` sum (for pseudo-headers).
std::uint16_t internet_checksum(const unsigned char* bytes, std::size_t size,
                                std::uint32_t partial = 0);

// The whole Ethernet frame for one packet. REQUIRES: size <= kMaxUdpPayloadBytes.
std::vector<unsigned char> build_udp_frame(const UdpEndpoints& endpoints,
                                           std::uint16_t identification,
                                           const unsigned char* payload,
                                           std::size_t size);

enum class CaptureFormat { kPcap, kPcapng };

class PcapWriter {
 public:
  PcapWriter(const UdpEndpoints& endpoints, std::int64_t epoch_seconds,
             CaptureFormat format = CaptureFormat::kPcap)
      : endpoints_(endpoints), epoch_seconds_(epoch_seconds), format_(format) {}
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;
  ~PcapWriter();  // an uncommitted capture is removed

  // Creates the file and writes the file's header.
  bool open(const std::string& path, std::string* error);
  // Appends one frame; fails on a packet too large for UDP over IPv4 or a
  // time before 1970 or after 2106 (the 32-bit seconds field of pcap).
  bool write(const RtpRecord& record, std::uint64_t index, std::string* error);
  bool commit(std::string* error);

 private:
  bool put(const std::vector<unsigned char>& bytes, std::string* error);
  void close_dumper();

  UdpEndpoints endpoints_;
  std::int64_t epoch_seconds_;
  CaptureFormat format_;
  tools::AtomicOutputFile output_;
  std::string path_;
  pcap_t* dead_ = nullptr;            // libpcap's handle for the link type (pcap only)
  pcap_dumper_t* dumper_ = nullptr;   // writes to a duplicate of output_'s descriptor
};

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_PCAP_EXPORT_H_
