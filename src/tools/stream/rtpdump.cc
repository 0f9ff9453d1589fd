// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/rtpdump.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/rtp/rtp_header.h"

namespace quillon::stream {

namespace {
// The trailing space belongs to the magic; comparisons use sizeof - 1 to leave out the terminating
// NUL.
constexpr char kMagic[] = "#!rtpplay1.0 ";
// Bounds what is read into memory from a file that has no newline.
constexpr std::size_t kMaxFirstLineBytes = 1024;
constexpr std::size_t kFileHeaderBytes = 16;
constexpr std::size_t kPacketHeaderBytes = 8;
}  // namespace

// Reads strictly forward, without seeking, and hands over one record at a time. A false from
// `sink` ends the read and passes its error on; records delivered before a failure are not taken
// back.
bool read_rtpdump(std::FILE* file, const std::string& path,
                  const std::function<bool(const RtpRecord&, std::string*)>& sink,
                  RtpdumpReport* report, std::string* error) {
  // The text line: the magic, then an address/port, then a newline.
  std::string line;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF || line.size() > kMaxFirstLineBytes) {
      *error = path + ": not an rtpdump file (no \"#!rtpplay1.0 ADDRESS/PORT\" line)";
      return false;
    }
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  // The address and port after the magic are not checked.
  if (line.compare(0, sizeof kMagic - 1, kMagic) != 0) {
    *error = path + ": not an rtpdump file (the first line does not begin \"#!rtpplay1.0 \")";
    return false;
  }
  unsigned char header[kFileHeaderBytes];
  // The header is read only to step over it: record times come from the packet offsets, not from
  // the start time stored here.
  if (std::fread(header, 1, sizeof header, file) != sizeof header) {
    *error = path + ": truncated rtpdump file header";
    return false;
  }
  // The index also counts packets that are skipped, so error messages give the position in the
  // file rather than the record number.
  for (std::uint64_t index = 0;; ++index) {
    unsigned char packet_header[kPacketHeaderBytes];
    const std::size_t got = std::fread(packet_header, 1, sizeof packet_header, file);
    // The end of the file is a success only at a packet boundary. A read error with no bytes falls
    // through to the failure below.
    if (got == 0 && std::feof(file)) return true;
    const std::string where = path + ": packet " + std::to_string(index);
    if (got != sizeof packet_header) {
      *error = where + ": truncated packet header";
      return false;
    }
    const std::uint16_t length = rtp::read_be16(packet_header);
    const std::uint16_t rtp_length = rtp::read_be16(packet_header + 2);
    const std::uint32_t offset_ms = rtp::read_be32(packet_header + 4);
    // `length` includes its own 8-byte header. Without this check a length of 5 would make the
    // subtraction below wrap to a huge size.
    if (length < kPacketHeaderBytes) {
      *error = where + ": length " + std::to_string(length) + " is below 8";
      return false;
    }
    const std::size_t stored = length - kPacketHeaderBytes;
    // A packet without bytes still gets a one-byte buffer, so the allocation is never of zero
    // length.
    auto bytes = std::make_unique<unsigned char[]>(stored == 0 ? 1 : stored);
    if (std::fread(bytes.get(), 1, stored, file) != stored) {
      *error = where + ": truncated: fewer than " + std::to_string(stored) +
               " packet bytes follow";
      return false;
    }
    // A zero length marks RTCP. The packet's bytes were consumed above, so the next pass starts at
    // the next header.
    if (rtp_length == 0) {
      ++report->rtcp_packets;
      continue;
    }
    // A 1400-byte packet stored with only its first 12 bytes is counted and skipped. If more bytes
    // are stored than the packet's length, the record's size leaves the excess out.
    if (rtp_length > stored) {
      ++report->incomplete_packets;  // e.g. a dump of headers only
      continue;
    }
    if (offset_ms > static_cast<std::uint32_t>(INT32_MAX)) {
      *error = where + ": offset " + std::to_string(offset_ms) +
               " ms is beyond the 32-bit timestamp field";
      return false;
    }
    RtpRecord slot;
    slot.size = rtp_length;
    slot.timestamp_ms = static_cast<std::int32_t>(offset_ms);
    slot.data = std::move(bytes);
    // Counted before delivery, so the total includes a packet that the sink then refuses.
    ++report->rtp_packets;
    if (!sink(slot, error)) return false;
  }
}

bool RtpdumpWriter::write_file_header(std::FILE* out, const RtpdumpSource& source) {
  const std::uint32_t a = source.address;
  if (std::fprintf(out, "%s%u.%u.%u.%u/%u\n", kMagic, a >> 24, (a >> 16) & 0xff,
                   (a >> 8) & 0xff, a & 0xff, static_cast<unsigned>(source.port)) < 0) {
    return false;
  }
  unsigned char header[kFileHeaderBytes] = {};
  rtp::write_be32(source.start_seconds, header);
  rtp::write_be32(0, header + 4);  // microseconds
  rtp::write_be32(source.address, header + 8);
  rtp::write_be16(source.port, header + 12);
  rtp::write_be16(0, header + 14);  // padding
  return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

bool RtpdumpWriter::open(const std::string& path, std::string* error) {
  // Kept so that write can name the file in its errors.
  path_ = path;
  if (!output_.open(path, error)) return false;
  if (!write_file_header(output_.stream(), source_)) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool RtpdumpWriter::write(const RtpRecord& record, std::uint64_t index,
                          std::string* error) {
  const auto size = static_cast<std::size_t>(record.size);
  // The limit is 65535 less the 8-byte header, since the length field counts both. A negative
  // record size turns into a huge unsigned value and is refused here as well.
  if (size > kMaxRtpdumpPacketBytes) {
    *error = "record " + std::to_string(index) + " holds " + std::to_string(size) +
             " bytes, more than an rtpdump packet can (65527)";
    return false;
  }
  // The offset field is unsigned: -1 would be stored as 4294967295, which read_rtpdump rejects.
  if (record.timestamp_ms < 0) {
    *error = "record " + std::to_string(index) + " has timestamp " +
             std::to_string(record.timestamp_ms) +
             " ms; rtpdump offsets cannot be negative (retime the stream first)";
    return false;
  }
  unsigned char header[kPacketHeaderBytes];
  // A 172-byte record is written with length 180 and packet length 172, the two values
  // read_rtpdump compares to detect a cut packet.
  rtp::write_be16(static_cast<std::uint16_t>(size + kPacketHeaderBytes), header);
  rtp::write_be16(static_cast<std::uint16_t>(size), header + 2);
  rtp::write_be32(static_cast<std::uint32_t>(record.timestamp_ms), header + 4);
  if (std::fwrite(header, 1, sizeof header, output_.stream()) != sizeof header ||
      std::fwrite(record.data.get(), 1, size, output_.stream()) != size) {
    *error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quillon::stream
