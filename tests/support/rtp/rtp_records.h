// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the tests of the programs that read and write RTP stream files:
// RTP packets made to order, stream files written and read back through the
// record code, and rtpdump packets.
#ifndef QUILLON_TESTS_SUPPORT_RTP_RTP_RECORDS_H_
#define QUILLON_TESTS_SUPPORT_RTP_RTP_RECORDS_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "quillon/rtp_stream_file.h"
#include "tools/rtp/rtp_header.h"

namespace quillon::rtp::testing {

struct Rtp {
  std::uint16_t sequence = 0;
  std::uint32_t rtp_timestamp = 0;
  std::uint32_t ssrc = 0x11223344;
  std::int32_t payload_bytes = 20;
  bool marker = false;
  unsigned payload_type = 96;
};

// A record holding an RTP packet; payload bytes are the sequence number's low
// byte repeated, so packets with different sequence numbers differ.
inline RtpRecord rtp_record(const Rtp& rtp, std::int32_t timestamp_ms) {
  RtpRecord slot;
  slot.size = static_cast<std::int32_t>(kRtpHeaderBytes) + rtp.payload_bytes;
  slot.timestamp_ms = timestamp_ms;
  slot.data = std::make_unique<unsigned char[]>(static_cast<std::size_t>(slot.size));
  RtpHeader header;
  header.sequence = rtp.sequence;
  header.rtp_timestamp = rtp.rtp_timestamp;
  header.ssrc = rtp.ssrc;
  header.marker = rtp.marker;
  header.payload_type = rtp.payload_type;
  write_rtp_header(header, slot.data.get());
  for (std::int32_t i = 12; i < slot.size; ++i) {
    slot.data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(rtp.sequence);
  }
  return slot;
}

// A record of arbitrary bytes.
inline RtpRecord raw_record(const std::string& bytes, std::int32_t timestamp_ms) {
  RtpRecord slot;
  slot.size = static_cast<std::int32_t>(bytes.size());
  slot.timestamp_ms = timestamp_ms;
  slot.data = std::make_unique<unsigned char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), slot.data.get());
  return slot;
}

inline RtpRecord copy_record(const RtpRecord& from, std::int32_t timestamp_ms) {
  return raw_record(std::string(reinterpret_cast<const char*>(from.data.get()),
                                static_cast<std::size_t>(from.size)),
                    timestamp_ms);
}

inline void write_stream(const std::string& path, const std::vector<RtpRecord>& records) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  for (const RtpRecord& record : records) write_record(file, record);
  std::fclose(file);
}

inline std::vector<RtpRecord> read_stream(const std::string& path) {
  std::vector<RtpRecord> records;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return records;
  for (;;) {
    RtpRecord slot;
    if (read_next_record(file, INT32_MAX, slot).status != RecordReadStatus::kTaken) break;
    records.push_back(std::move(slot));
  }
  std::fclose(file);
  return records;
}

// One rtpdump packet: its 8-byte header (length, plen, offset), then `bytes`.
inline std::string rtpdump_packet(unsigned length, unsigned plen, std::uint32_t offset_ms,
                                  const std::string& bytes) {
  unsigned char header[8];
  write_be16(static_cast<std::uint16_t>(length), header);
  write_be16(static_cast<std::uint16_t>(plen), header + 2);
  write_be32(offset_ms, header + 4);
  return std::string(reinterpret_cast<const char*>(header), 8) + bytes;
}

inline std::string bytes_of(const RtpRecord& slot) {
  return std::string(reinterpret_cast<const char*>(slot.data.get()),
                     static_cast<std::size_t>(slot.size));
}

}  // namespace quillon::rtp::testing

#endif  // QUILLON_TESTS_SUPPORT_RTP_RTP_RECORDS_H_
