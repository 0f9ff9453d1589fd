// `quillon-stream to-pcap`: stream records as a classic pcap file (little-
// endian, microsecond times, link type Ethernet), one Ethernet/IPv4/UDP frame
// per record, with the record's packet as the UDP payload and the record's
// timestamp, counted from `epoch_seconds`, as the frame's time.
//
// Frame: Ethernet 02:00:00:00:00:01 -> 02:00:00:00:00:02, type IPv4; IPv4
// header of 20 bytes (TTL 64, don't-fragment, identification = record index
// mod 2^16, header checksum); UDP header with its length and checksum.
#ifndef QUILLON_TOOLS_STREAM_PCAP_EXPORT_H_
#define QUILLON_TOOLS_STREAM_PCAP_EXPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/rtp_stream_file.h"
#include "tools/common/atomic_output_file.h"

namespace quillon::tools {

struct UdpEndpoints {
  std::uint32_t source_address = 0x0a000001;       // 10.0.0.1
  std::uint32_t destination_address = 0x0a000002;  // 10.0.0.2
  std::uint16_t source_port = 5004;
  std::uint16_t destination_port = 5004;
};

constexpr std::size_t kMaxUdpPayloadBytes = 65507;  // 65535 - IPv4 - UDP headers

// The one's-complement sum of 16-bit big-endian words, folded and inverted,
// over `bytes` and the running `partial` sum (for pseudo-headers).
std::uint16_t internet_checksum(const unsigned char* bytes, std::size_t size,
                                std::uint32_t partial = 0);

// The whole Ethernet frame for one packet. REQUIRES: size <= kMaxUdpPayloadBytes.
std::vector<unsigned char> build_udp_frame(const UdpEndpoints& endpoints,
                                           std::uint16_t identification,
                                           const unsigned char* payload,
                                           std::size_t size);

class PcapWriter {
 public:
  PcapWriter(const UdpEndpoints& endpoints, std::int64_t epoch_seconds)
      : endpoints_(endpoints), epoch_seconds_(epoch_seconds) {}

  // Creates the file and writes the global header.
  bool open(const std::string& path, std::string* error);
  // Appends one frame; fails on a packet too large for UDP over IPv4 or a
  // time before 1970 or after 2106 (the 32-bit seconds field).
  bool write(const RtpRecord& record, std::uint64_t index, std::string* error);
  bool commit(std::string* error) { return output_.commit(error); }

 private:
  UdpEndpoints endpoints_;
  std::int64_t epoch_seconds_;
  AtomicOutputFile output_;
  std::string path_;
};

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_STREAM_PCAP_EXPORT_H_
