// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/pcap_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/rtp/rtp_header.h"
#include "tools/stream/frame_headers.h"
#include "tools/stream/pcapng_blocks.h"

namespace quillon::stream {

namespace {
// Wraps stream records in made-up Ethernet, IPv4 and UDP headers and writes them as a pcap or
// pcapng capture. A PcapWriter needs open first, then write for the records, then commit. The
// pcapng form goes through put into the output's own stream, the classic form through a libpcap
// dumper on a duplicated descriptor. The destructor releases the libpcap handles if commit was not
// reached.
constexpr std::uint32_t kSnapLengthBytes = 262144;
constexpr std::uint16_t kLinkTypeEthernet = DLT_EN10MB;
}  // namespace

// Adds big-endian 16-bit words onto partial, folds the carries back into the low 16 bits and
// inverts the result. Words 0xffff and 0x0002 add up to 0x10001, fold to 0x0002 and return 0xfffd.
// partial lets a caller include a pseudo-header that is not in the buffer.
std::uint16_t internet_checksum(const unsigned char* bytes, std::size_t size,
                                std::uint32_t partial) {
  std::uint64_t sum = partial;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += rtp::read_be16(bytes + i);
  // An odd last byte counts as the high half of a word padded with zero: 0xab adds 0xab00.
  if (size % 2 != 0) sum += static_cast<std::uint32_t>(bytes[size - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// size must not exceed kMaxUdpPayloadBytes, which PcapWriter::write checks: both length fields are
// narrowed to 16 bits and would wrap. A payload of 20 bytes gives a UDP length of 28 and an IPv4
// total length of 48.
std::vector<unsigned char> build_udp_frame(const UdpEndpoints& endpoints,
                                           std::uint16_t identification,
                                           const unsigned char* payload,
                                           std::size_t size) {
  std::vector<unsigned char> frame(kEthernetHeaderBytes + kIpv4HeaderBytes + kUdpHeaderBytes + size);
  unsigned char* ethernet = frame.data();
  // The 0x02 in the first byte marks a locally administered address, so neither one belongs to a
  // hardware vendor.
  const unsigned char destination_mac[6] = {0x02, 0, 0, 0, 0, 0x02};
  const unsigned char source_mac[6] = {0x02, 0, 0, 0, 0, 0x01};
  std::memcpy(ethernet, destination_mac, 6);
  std::memcpy(ethernet + 6, source_mac, 6);
  rtp::write_be16(kEtherTypeIpv4, ethernet + 12);

  unsigned char* ip = ethernet + kEthernetHeaderBytes;
  const auto udp_length = static_cast<std::uint16_t>(kUdpHeaderBytes + size);
  ip[0] = 0x45;  // version 4, 5 words of header
  ip[1] = 0;
  rtp::write_be16(static_cast<std::uint16_t>(kIpv4HeaderBytes + udp_length), ip + 2);
  rtp::write_be16(identification, ip + 4);
  rtp::write_be16(0x4000, ip + 6);  // don't fragment
  ip[8] = 64;
  ip[9] = kProtocolUdp;
  rtp::write_be32(endpoints.source_address, ip + 12);
  rtp::write_be32(endpoints.destination_address, ip + 16);
  // Must follow the other header fields. The checksum bytes themselves are still zero from the
  // vector's initialization, as the sum requires.
  rtp::write_be16(internet_checksum(ip, kIpv4HeaderBytes), ip + 10);

  unsigned char* udp = ip + kIpv4HeaderBytes;
  rtp::write_be16(endpoints.source_port, udp);
  rtp::write_be16(endpoints.destination_port, udp + 2);
  rtp::write_be16(udp_length, udp + 4);
  // memcpy must not get a null pointer even for zero bytes, so an empty payload skips it.
  if (size > 0) std::memcpy(udp + kUdpHeaderBytes, payload, size);
  // Pseudo-header: both addresses, protocol, UDP length.
  const std::uint32_t pseudo = (endpoints.source_address >> 16) +
                               (endpoints.source_address & 0xffff) +
                               (endpoints.destination_address >> 16) +
                               (endpoints.destination_address & 0xffff) + kProtocolUdp +
                               udp_length;
  // Covers the payload as well, so it has to come after the copy and while the checksum field is
  // still zero.
  std::uint16_t checksum = internet_checksum(udp, udp_length, pseudo);
  if (checksum == 0) checksum = 0xffff;  // 0 would mean "no checksum"
  rtp::write_be16(checksum, udp + 6);
  return frame;
}

PcapWriter::~PcapWriter() { close_dumper(); }

// Clearing the pointers makes a second call harmless, which happens when the destructor runs after
// commit.
void PcapWriter::close_dumper() {
  if (dumper_ != nullptr) pcap_dump_close(dumper_);
  dumper_ = nullptr;
  if (dead_ != nullptr) pcap_close(dead_);
  dead_ = nullptr;
}

bool PcapWriter::open(const std::string& path, std::string* error) {
  path_ = path;
  if (!output_.open(path, error)) return false;
  if (format_ == CaptureFormat::kPcapng) {
    // The interface description has to follow the section header and precede the packets that
    // refer to it.
    return put(pcapng_section_header(), error) &&
           put(pcapng_interface_description(kLinkTypeEthernet, kSnapLengthBytes), error);
  }
  // libpcap writes through a stream of its own, which pcap_dump_close closes;
  // it gets a duplicate of the output's descriptor, so that the output file
  // keeps its own stream and is committed (or removed) as any other.
  dead_ = pcap_open_dead(kLinkTypeEthernet, kSnapLengthBytes);
  // The duplicate shares the file offset, so buffered bytes must go out before libpcap starts
  // writing.
  std::fflush(output_.stream());
  const int descriptor = ::dup(output_.descriptor());
  std::FILE* stream = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
  if (dead_ == nullptr || stream == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    if (descriptor >= 0 && stream == nullptr) ::close(descriptor);
    return false;
  }
  dumper_ = pcap_dump_fopen(dead_, stream);
  if (dumper_ == nullptr) {
    *error = "cannot write " + path + ": " + pcap_geterr(dead_);
    std::fclose(stream);
    return false;
  }
  return true;
}

bool PcapWriter::put(const std::vector<unsigned char>& bytes, std::string* error) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), output_.stream()) != bytes.size()) {
    *error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool PcapWriter::write(const RtpRecord& record, std::uint64_t index, std::string* error) {
  const auto size = static_cast<std::size_t>(record.size);
  if (size > kMaxUdpPayloadBytes) {
    *error = "record " + std::to_string(index) + " holds " + std::to_string(size) +
             " bytes, more than a UDP datagram over IPv4 can carry (65507)";
    return false;
  }
  const std::int64_t time_ms = epoch_seconds_ * 1000 + record.timestamp_ms;
  // The sign needs its own test, since -5 / 1000 is 0 and would pass the second one. With an epoch
  // of 1 second, a timestamp of -5 ms becomes 995 ms and is accepted.
  if (time_ms < 0 || time_ms / 1000 > UINT32_MAX) {
    *error = "record " + std::to_string(index) + " has timestamp " +
             std::to_string(record.timestamp_ms) +
             " ms, outside the capture's time range; set --epoch (or retime the stream)";
    return false;
  }
  // The identification is the low 16 bits of the index, so record 65536 starts again at 0.
  const std::vector<unsigned char> frame = build_udp_frame(
      endpoints_, static_cast<std::uint16_t>(index), record.data.get(), size);
  if (format_ == CaptureFormat::kPcapng) {
    return put(pcapng_enhanced_packet(static_cast<std::uint64_t>(time_ms) * 1000, frame.data(),
                                      frame.size()),
               error);
  }
  pcap_pkthdr header{};
  // Splits milliseconds into seconds and microseconds: 1234 ms becomes 1 s and 234000 us.
  header.ts.tv_sec = static_cast<time_t>(time_ms / 1000);
  header.ts.tv_usec = static_cast<suseconds_t>(time_ms % 1000 * 1000);
  header.caplen = static_cast<bpf_u_int32>(frame.size());
  header.len = header.caplen;
  pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame.data());
  return true;  // a failed write shows in the stream's error flag, checked at commit
}

bool PcapWriter::commit(std::string* error) {
  if (dumper_ != nullptr) {
    // pcap_dump_close reports nothing, so the flush is where a failure shows.
    const bool written = pcap_dump_flush(dumper_) == 0 && std::ferror(pcap_dump_file(dumper_)) == 0;
    // Saved before close_dumper, whose calls may change errno.
    const int reason = errno;
    close_dumper();
    if (!written) {
      *error = "cannot write " + path_ + ": " + std::strerror(reason);
      return false;
    }
  }
  return output_.commit(error);
}

}  // namespace quillon::stream
