// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rtp/rtp_header.h"

namespace quillon::rtp {

// Converts between the 12-byte RTP header on the wire and RtpHeader, tells RTCP packets from RTP
// ones and turns an SSRC given as text into a number. Parsing and writing share the big-endian
// helpers, which work byte by byte, so host byte order and buffer alignment don't matter. The
// helpers check no lengths: parse_rtp_header tests the size first, while write_rtp_header relies
// on its caller for room.
std::uint16_t read_be16(const unsigned char* in) {
  return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}

std::uint32_t read_be32(const unsigned char* in) {
  // Widening comes before the shift: a byte of 0x80 or more, promoted to int, would not fit after
  // << 24.
  return (static_cast<std::uint32_t>(in[0]) << 24) |
         (static_cast<std::uint32_t>(in[1]) << 16) |
         (static_cast<std::uint32_t>(in[2]) << 8) |
         static_cast<std::uint32_t>(in[3]);
}

void write_be16(std::uint16_t value, unsigned char* out) {
  out[0] = static_cast<unsigned char>(value >> 8);
  out[1] = static_cast<unsigned char>(value);
}

void write_be32(std::uint32_t value, unsigned char* out) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

bool parse_rtp_header(const unsigned char* packet, std::size_t packet_bytes,
                      RtpHeader* header) {
  if (packet_bytes < kRtpHeaderBytes) return false;
  const unsigned version = packet[0] >> 6;
  // Both rejections come before the first assignment, so a refused packet leaves *header
  // untouched.
  if (version != 2) return false;
  header->version = version;
  header->padding = (packet[0] & 0x20) != 0;
  header->extension = (packet[0] & 0x10) != 0;
  header->csrc_count = packet[0] & 0x0f;
  header->marker = (packet[1] & 0x80) != 0;
  header->payload_type = packet[1] & 0x7f;
  header->sequence = read_be16(packet + 2);
  header->rtp_timestamp = read_be32(packet + 4);
  header->ssrc = read_be32(packet + 8);
  return true;
}

bool looks_like_rtcp(const unsigned char* packet, std::size_t packet_bytes) {
  // The byte includes the marker bit: marker plus PT 96 is 224, just above the range.
  return packet_bytes >= 2 && packet[1] >= 192 && packet[1] <= 223;
}

void write_rtp_header(const RtpHeader& header, unsigned char* out) {
  // Constant 0x80; header.version, padding, extension and csrc_count are ignored.
  out[0] = 2u << 6;
  out[1] = static_cast<unsigned char>((header.marker ? 0x80 : 0) |
                                      (header.payload_type & 0x7f));
  write_be16(header.sequence, out + 2);
  write_be32(header.rtp_timestamp, out + 4);
  write_be32(header.ssrc, out + 8);
}

std::optional<std::uint32_t> parse_ssrc(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Ten digits stay below 16^10 = 2^40, so the loop cannot overflow 64 bits.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace quillon::rtp
