#include "tools/video/rtp_packet_stream.h"

#include <cinttypes>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/stream/stream_io.h"
#include "tools/video/file_bytes.h"

namespace quillon::video {

namespace {

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
  return text;
}

}  // namespace

std::int64_t extend_sequence(std::int64_t previous, std::uint16_t sequence) {
  const auto step = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(previous & 0xffff)));
  return previous + step;
}

bool parse_rtp_packet(std::span<const unsigned char> bytes, RtpPacket* packet,
                      std::string* error) {
  if (!tools::parse_rtp_header(bytes.data(), bytes.size(), &packet->header)) {
    *error = "is not an RTP version 2 packet";
    return false;
  }
  const tools::RtpHeader& header = packet->header;
  std::size_t begin = tools::kRtpHeaderBytes + 4 * std::size_t{header.csrc_count};
  std::size_t end = bytes.size();
  if (header.extension && begin + 4 <= end) {
    begin += 4 + 4 * std::size_t{tools::read_be16(bytes.data() + begin + 2)};
  } else if (header.extension) {
    begin = end + 1;
  }
  if (header.padding && begin < end) {
    const std::size_t padding_bytes = bytes[end - 1];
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
  stream->path = input_name(path);
  stream->records.clear();
  stream->packets.clear();
  // Standard input is read whole first: a pipe cannot tell its position.
  std::vector<unsigned char> piped;  // outlives the reader that reads it
  tools::StreamReader reader;
  if (path == "-") {
    if (!read_file_bytes(path, &piped, error)) return false;
    std::FILE* memory = piped.empty() ? nullptr : fmemopen(piped.data(), piped.size(), "rb");
    if (memory == nullptr && !piped.empty()) {
      *error = "cannot read standard input: " + std::string(std::strerror(errno));
      return false;
    }
    if (memory != nullptr) reader.adopt(memory, stream->path);
  } else if (!reader.open(path, error)) {
    return false;
  }
  const bool nothing = path == "-" && piped.empty();
  while (!nothing) {
    RtpRecord slot;
    const tools::StreamReader::Result result = reader.next(slot, error);
    if (result == tools::StreamReader::Result::kError) return false;
    if (result == tools::StreamReader::Result::kEnd) break;
    stream->records.push_back(std::move(slot));
  }
  return parse_rtp_records(allow_empty, stream, error);
}

bool parse_rtp_records(bool allow_empty, RtpPacketStream* stream, std::string* error) {
  stream->packets.clear();
  if (stream->records.empty() && !allow_empty) {
    *error = stream->path + " holds no RTP packets";
    return false;
  }
  stream->packets.resize(stream->records.size());
  for (std::size_t i = 0; i < stream->records.size(); ++i) {
    const RtpRecord& slot = stream->records[i];
    RtpPacket& packet = stream->packets[i];
    packet.record_index = i;
    packet.record_ms = slot.timestamp_ms;
    std::string what;
    if (!parse_rtp_packet({slot.data.get(), static_cast<std::size_t>(slot.size)}, &packet,
                          &what)) {
      *error = stream->path + ": record " + std::to_string(i) + " " + what;
      return false;
    }
    const RtpPacket& first = stream->packets.front();
    if (packet.header.ssrc != first.header.ssrc) {
      *error = stream->path + ": record " + std::to_string(i) + " belongs to another RTP stream (SSRC " +
               hex32(packet.header.ssrc) + ", the first record's is " +
               hex32(first.header.ssrc) + ")";
      return false;
    }
    packet.extended_sequence =
        i == 0 ? packet.header.sequence
               : extend_sequence(stream->packets[i - 1].extended_sequence, packet.header.sequence);
  }
  return true;
}

}  // namespace quillon::video
