// SPDX-License-Identifier: GPL-3.0-or-later
// The RTP stream file: the binary format in which packets enter a run (input)
// and leave it (output).
//
// A file is a plain sequence of records, no header and no trailer:
//
//   offset  width  field      encoding
//   0       4      size       signed 32-bit little-endian, 1 or more
//   4       4      timestamp  signed 32-bit little-endian, ms on the run's clock
//   8       size   packet     the RTP packet bytes, never parsed or changed
//
// Input timestamps are the earliest time a packet may be sent; output
// timestamps are the time it was delivered. The first RTP_HEADER_SIZE bytes of
// a packet count as its RTP header.
//
// These functions only read and write; they log nothing and never end the
// process, so that the simulator and the companion tools share one
// implementation and each reports failures its own way.
#ifndef QUILLON_COMMON_RTP_STREAM_FILE_H_
#define QUILLON_COMMON_RTP_STREAM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace quillon {

constexpr std::int32_t RTP_HEADER_SIZE = 12;
constexpr std::int32_t RECORD_HEADER_BYTES = 8;  // size field + timestamp field

// One record in memory: in a packet slot of the packet data agent, or in a
// tool. A free record has size and timestamp 0 and no data.
struct RtpRecord {
  std::int32_t size = 0;          // packet bytes held
  std::int32_t timestamp_ms = 0;  // input timestamp, or delivery time when written
  std::unique_ptr<unsigned char[]> data;  // exactly `size` bytes, owned

  // Releases the packet bytes and marks the slot free.
  void clear() {
    data.reset();
    size = 0;
    timestamp_ms = 0;
  }
};

enum class RecordReadStatus {
  kTaken,                // the slot now holds the record
  kNotYetDue,            // timestamp > now; the file is back at the record's start
  kEndOfStream,          // the file ended at a record boundary or inside a size field
  kEndAlreadyReached,    // an earlier read met the end; nothing was read
  kPositionUnknown,      // the read position could not be noted
  kSizeUnreadable,       // the size field could not be read (not at end of file)
  kIllegalSize,          // size field is 0 or negative (see RecordReadResult::size)
  kTimestampUnreadable,  // the file ended or failed inside the timestamp field
  kPositionNotRestored,  // a not-yet-due record's position could not be restored
  kNoMemory,             // no storage for the packet bytes
  kDataUnreadable,       // fewer than size packet bytes could be read, or remain in the file
};

struct RecordReadResult {
  RecordReadStatus status;
  std::int32_t size = 0;  // the size field, once it has been read
  // For a record not yet due: where it begins in the file (-1 otherwise). With
  // the file's length it tells whether the record's size can ever be met.
  std::int64_t record_start = -1;
};

// Reads the next record of `file` into `slot` if its timestamp is at most
// `now_ms`. A record that is not yet due leaves `file` positioned at its size
// field and `slot` untouched; so does every failure. Pass INT32_MAX as
// `now_ms` to read every record regardless of its timestamp.
// REQUIRES: `file` is open for binary reading; `slot` is free.
RecordReadResult read_next_record(std::FILE* file, std::int32_t now_ms,
                                  RtpRecord& slot);

// Decodes the record at the start of `bytes`, of which `available` are held in
// memory (a stream file read whole), judging it as read_next_record judges a
// file with every record due: kTaken (size and *timestamp_ms set; the packet's
// `size` bytes follow the RECORD_HEADER_BYTES header), kEndOfStream (fewer
// than 4 bytes), kIllegalSize, kTimestampUnreadable or kDataUnreadable.
RecordReadResult decode_record(const unsigned char* bytes, std::size_t available,
                               std::int32_t* timestamp_ms);

// Writes the header of a record, its size field then its timestamp field, to
// out[0..RECORD_HEADER_BYTES).
void encode_record_header(std::int32_t size, std::int32_t timestamp_ms, unsigned char* out);

enum class RecordWriteStatus {
  kWritten,
  kSizeNotWritten,
  kTimestampNotWritten,
  kDataNotWritten,
};

// Appends `slot` as one record (size, timestamp, packet bytes) to `file`. A
// field counts as written only if the stream shows no error afterwards.
// REQUIRES: `file` is open for binary writing; slot.data holds slot.size bytes.
RecordWriteStatus write_record(std::FILE* file, const RtpRecord& slot);

}  // namespace quillon

#endif  // QUILLON_COMMON_RTP_STREAM_FILE_H_
