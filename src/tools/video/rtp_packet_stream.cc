// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/rtp_packet_stream.h"

#include <cinttypes>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quillon/rtp_stream_file.h"
#include "tools/common/input_file.h"
#include "tools/rtp/stream_io.h"

namespace quillon::video {

namespace {

// Parses a file of size-prefixed records as a single RTP stream. load_rtp_stream fills
// stream->bytes and passes on to parse_rtp_records, which lets next_record find each record and
// parse_rtp_packet find its payload, then compares the packet with the first one and extends its
// sequence number from the one before. The spans in stream->packets point into stream->bytes, so
// they are stale once append_rtp_record has grown it, until the records are parsed again.
std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
  return text;
}

}  // namespace

// The 16-bit difference read as signed gives the shortest way round. From 65535, sequence 0 is a
// step of 1 to 65536; from 65536, sequence 65535 is a step of -1. A distance of exactly 32768
// counts as backwards.
std::int64_t extend_sequence(std::int64_t previous, std::uint16_t sequence) {
  const auto step = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(previous & 0xffff)));
  return previous + step;
}

bool parse_rtp_packet(std::span<const unsigned char> bytes, RtpPacket* packet,
                      std::string* error) {
  if (!rtp::parse_rtp_header(bytes.data(), bytes.size(), &packet->header)) {
    *error = "is not an RTP version 2 packet";
    return false;
  }
  const rtp::RtpHeader& header = packet->header;
  std::size_t begin = rtp::kRtpHeaderBytes + 4 * std::size_t{header.csrc_count};
  std::size_t end = bytes.size();
  // The length at bytes 2 and 3 of the extension counts 32-bit words after its 4-byte header, so a
  // length of 2 skips 12 bytes. Those four bytes must be present before the length is read.
  if (header.extension && begin + 4 <= end) {
    begin += 4 + 4 * std::size_t{rtp::read_be16(bytes.data() + begin + 2)};
  } else if (header.extension) {
    // Puts begin past the end so that the common check below reports the cut-off extension.
    begin = end + 1;
  }
  // Without begin < end, the last byte could belong to the header or extension, and end - begin
  // could wrap.
  if (header.padding && begin < end) {
    const std::size_t padding_bytes = bytes[end - 1];
    // The last byte counts itself: with 5 bytes left and a count of 3, 2 are payload. A count of
    // zero or beyond what is left empties the range and so fails below.
    end = padding_bytes == 0 || padding_bytes > end - begin ? begin : end - padding_bytes;
  }
  if (begin >= end) {
    *error = "has no payload behind its header, CSRCs, extension and padding";
    return false;
  }
  packet->payload = bytes.subspan(begin, end - begin);
  return true;
}

bool load_rtp_stream(const std::string& path, bool allow_empty, RtpPacketStream* stream,
                     std::string* error) {
  // Set before reading because the parse errors begin with it. A failed read stops at the && and
  // leaves no packets.
  stream->path = tools::input_name(path);
  stream->bytes.clear();
  stream->packets.clear();
  return tools::read_whole_file(path, &stream->bytes, error) &&
         parse_rtp_records(allow_empty, stream, error);
}

namespace {

// The record at `offset`, or false with *what saying why it cannot be read.
bool next_record(const std::vector<unsigned char>& bytes, std::size_t offset, RtpPacket* packet,
                 std::string* what) {
  const RecordReadResult result =
      decode_record(bytes.data() + offset, bytes.size() - offset, &packet->record_ms);
  if (result.status != RecordReadStatus::kTaken) {
    *what = rtp::describe_read_failure(result);
    return false;
  }
  packet->record_offset = offset;
  packet->packet = std::span<const unsigned char>(bytes).subspan(
      offset + RECORD_HEADER_BYTES, static_cast<std::size_t>(result.size));
  return true;
}

}  // namespace

// On failure, stream->packets keeps the records parsed so far, the faulty one included.
bool parse_rtp_records(bool allow_empty, RtpPacketStream* stream, std::string* error) {
  stream->packets.clear();
  const std::vector<unsigned char>& bytes = stream->bytes;
  // Fewer than 4 bytes left (a size field cut off) is the end of the stream.
  for (std::size_t offset = 0; bytes.size() - offset >= 4;) {
    const std::size_t i = stream->packets.size();
    // The reference holds for the whole pass because nothing else is added to the vector before
    // the next one.
    RtpPacket& packet = stream->packets.emplace_back();
    packet.record_index = i;
    std::string what;
    if (!next_record(bytes, offset, &packet, &what)) {
      *error = stream->path + ": record " + std::to_string(i) + " at byte " + std::to_string(offset) +
               ": " + what;
      return false;
    }
    offset += RECORD_HEADER_BYTES + packet.packet.size();
    if (!parse_rtp_packet(packet.packet, &packet, &what)) {
      *error = stream->path + ": record " + std::to_string(i) + " " + what;
      return false;
    }
    // For record 0 this is the packet itself, so both comparisons hold.
    const RtpPacket& first = stream->packets.front();
    if (packet.header.ssrc != first.header.ssrc) {
      *error = stream->path + ": record " + std::to_string(i) + " belongs to another RTP stream (SSRC " +
               hex32(packet.header.ssrc) + ", the first record's is " + hex32(first.header.ssrc) + ")";
      return false;
    }
    if (packet.header.payload_type != first.header.payload_type) {
      *error = stream->path + ": record " + std::to_string(i) + " has RTP payload type " +
               std::to_string(packet.header.payload_type) + ", the first record's is " +
               std::to_string(first.header.payload_type);
      return false;
    }
    // Signed, since a late packet can precede the first: 0 followed by 65535 gives -1.
    packet.extended_sequence =
        i == 0 ? packet.header.sequence
               : extend_sequence(stream->packets[i - 1].extended_sequence, packet.header.sequence);
  }
  if (stream->packets.empty() && !allow_empty) {
    *error = stream->path + " holds no RTP packets";
    return false;
  }
  return true;
}

// `packet` must not be a view into stream->bytes, because the inserts may move that storage.
void append_rtp_record(std::span<const unsigned char> packet, std::int32_t timestamp_ms,
                       RtpPacketStream* stream) {
  unsigned char header[RECORD_HEADER_BYTES];
  encode_record_header(static_cast<std::int32_t>(packet.size()), timestamp_ms, header);
  stream->bytes.insert(stream->bytes.end(), header, header + RECORD_HEADER_BYTES);
  stream->bytes.insert(stream->bytes.end(), packet.begin(), packet.end());
}

}  // namespace quillon::video
