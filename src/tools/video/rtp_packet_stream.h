// SPDX-License-Identifier: GPL-3.0-or-later
// An RTP stream file read whole into memory and parsed as one RTP stream of
// H.264 or H.265 packets: every record must hold a version 2 RTP packet with a payload
// and all must share one SSRC and payload type. Sequence numbers are extended past their 16-bit
// wrap in file order, each to the value nearest the one before.
#ifndef QUILLON_TOOLS_VIDEO_RTP_PACKET_STREAM_H_
#define QUILLON_TOOLS_VIDEO_RTP_PACKET_STREAM_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/rtp/rtp_header.h"

namespace quillon::video {

struct RtpPacket {
  std::uint64_t record_index = 0;  // from 0, in file order
  std::size_t record_offset = 0;   // of the record's size field in the stream's bytes
  std::int32_t record_ms = 0;      // send time (sent file) or delivery time (received file)
  std::span<const unsigned char> packet;   // the whole RTP packet
  rtp::RtpHeader header;
  std::int64_t extended_sequence = 0;
  std::span<const unsigned char> payload;  // CSRCs, header extension and padding removed
};

struct RtpPacketStream {
  std::string path;                 // as messages name it
  std::vector<unsigned char> bytes;  // the whole file, which `packets` point into
  std::vector<RtpPacket> packets;    // file order
};

// Reads and parses `path` into *stream. `allow_empty`: a file without records
// is a stream of no packets rather than an error (a received stream can be).
// Errors name the file and, where one is at fault, the record.
bool load_rtp_stream(const std::string& path, bool allow_empty, RtpPacketStream* stream,
                     std::string* error);

// Parses the records in stream->bytes into stream->packets, as
// load_rtp_stream does after reading the file. The records are read as the
// simulator reads them: 1 to 3 stray bytes at the end are the end of the
// stream, anything else cut short is an error.
bool parse_rtp_records(bool allow_empty, RtpPacketStream* stream, std::string* error);

// Appends one record (size, timestamp, packet) to stream->bytes; parse the
// records again afterwards.
void append_rtp_record(std::span<const unsigned char> packet, std::int32_t timestamp_ms,
                       RtpPacketStream* stream);

// Parses one record's packet. Fails with *error (without file name) when it
// is no RTP version 2 packet or its CSRCs, header extension or padding run
// past its end or leave no payload.
bool parse_rtp_packet(std::span<const unsigned char> bytes, RtpPacket* packet, std::string* error);

// The extended sequence number nearest `previous` whose low 16 bits are `sequence`.
std::int64_t extend_sequence(std::int64_t previous, std::uint16_t sequence);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_RTP_PACKET_STREAM_H_
