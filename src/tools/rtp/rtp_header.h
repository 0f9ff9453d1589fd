// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed 12-byte header of an RTP packet (version 2), big-endian on the
// wire:
//
//   byte 0   V(2 bits) P(1) X(1) CC(4)
//   byte 1   M(1) PT(7)
//   2..3     sequence number
//   4..7     RTP timestamp (media clock ticks)
//   8..11    SSRC
//
// The simulator never looks inside packets; only the tools do.
#ifndef QUILLON_TOOLS_RTP_RTP_HEADER_H_
#define QUILLON_TOOLS_RTP_RTP_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quillon/rtp_stream_file.h"

namespace quillon::rtp {

// The simulator counts the same bytes as a packet's RTP header.
constexpr std::size_t kRtpHeaderBytes = RTP_HEADER_SIZE;

struct RtpHeader {
  unsigned version = 0;
  bool padding = false;
  bool extension = false;
  unsigned csrc_count = 0;
  bool marker = false;
  unsigned payload_type = 0;
  std::uint16_t sequence = 0;
  std::uint32_t rtp_timestamp = 0;  // media clock ticks
  std::uint32_t ssrc = 0;

  bool operator==(const RtpHeader&) const = default;
};

// Fills *header from the first 12 bytes and returns true when the packet is at
// least 12 bytes long and says version 2; otherwise returns false.
bool parse_rtp_header(const unsigned char* packet, std::size_t packet_bytes,
                      RtpHeader* header);

// True when the second byte is an RTCP packet type (192 to 223), which an RTP
// packet never has on a port shared with RTCP.
bool looks_like_rtcp(const unsigned char* packet, std::size_t packet_bytes);

// Writes a version 2 header without padding, extension or CSRCs.
// REQUIRES: `out` has room for 12 bytes; payload_type < 128.
void write_rtp_header(const RtpHeader& header, unsigned char* out);

// An SSRC as a command line gives it: decimal or 0x-prefixed hexadecimal, 32 bits.
std::optional<std::uint32_t> parse_ssrc(const std::string& text);

std::uint16_t read_be16(const unsigned char* in);
std::uint32_t read_be32(const unsigned char* in);
void write_be16(std::uint16_t value, unsigned char* out);
void write_be32(std::uint32_t value, unsigned char* out);

}  // namespace quillon::rtp

#endif  // QUILLON_TOOLS_RTP_RTP_HEADER_H_
