// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/rtp_stream_file.h"

#include <sys/stat.h>

#include <new>

#include "common/le_coding.h"

namespace quillon {

namespace {
// Storage for a record up to this size is always asked for before its bytes are read.
constexpr std::int32_t kSizeCheckedAgainstFileBytes = 1 << 20;
constexpr std::size_t kHeaderBytes = RECORD_HEADER_BYTES;

// Returns the `count` bytes just read to `file`, last first, so that the next
// read starts with them again. False when the library refuses one of them;
// a seek back then undoes the bytes pushed back so far.
bool push_back(std::FILE* file, const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = count; i > 0; --i) {
    if (std::ungetc(bytes[i - 1], file) == EOF) return false;
  }
  return true;
}

// The status of a record's header from the `header_bytes` of it at hand
// (at most RECORD_HEADER_BYTES): the size first, before the timestamp, as if
// each were read alone. kTaken when both fields are there and the size is legal.
RecordReadResult judge_header(const unsigned char* header, std::size_t header_bytes) {
  if (header_bytes < 4) return {RecordReadStatus::kEndOfStream};
  const std::int32_t size = decode_le32(header);
  if (size <= 0) return {RecordReadStatus::kIllegalSize, size};
  if (header_bytes < kHeaderBytes) return {RecordReadStatus::kTimestampUnreadable, size};
  return {RecordReadStatus::kTaken, size};
}

}  // namespace

RecordReadResult decode_record(const unsigned char* bytes, std::size_t available,
                               std::int32_t* timestamp_ms) {
  RecordReadResult result =
      judge_header(bytes, available < kHeaderBytes ? available : kHeaderBytes);
  if (result.status != RecordReadStatus::kTaken) return result;
  if (static_cast<std::size_t>(result.size) > available - kHeaderBytes) {
    result.status = RecordReadStatus::kDataUnreadable;
    return result;
  }
  *timestamp_ms = decode_le32(bytes + 4);
  return result;
}

void encode_record_header(std::int32_t size, std::int32_t timestamp_ms, unsigned char* out) {
  encode_le32(size, out);
  encode_le32(timestamp_ms, out + 4);
}

RecordReadResult read_next_record(std::FILE* file, std::int32_t now_ms,
                                  RtpRecord& slot) {
  if (std::feof(file)) return {RecordReadStatus::kEndAlreadyReached};

  const long record_start = std::ftell(file);
  if (record_start < 0) return {RecordReadStatus::kPositionUnknown};

  // Both fields in one read (a call less per record); each is judged as if
  // read alone: the size first, before the timestamp, due or not.
  unsigned char header[RECORD_HEADER_BYTES];  // size field, then timestamp field
  const std::size_t header_bytes = std::fread(header, 1, sizeof header, file);
  const RecordReadResult judged = judge_header(header, header_bytes);
  if (judged.status == RecordReadStatus::kEndOfStream) {
    // 1 to 3 stray bytes at the very end count as the end of the stream too.
    if (std::feof(file)) return judged;
    return {RecordReadStatus::kSizeUnreadable};
  }
  if (judged.status != RecordReadStatus::kTaken) return judged;
  const std::int32_t size = judged.size;
  const std::int32_t timestamp = decode_le32(header + 4);

  if (timestamp > now_ms) {
    // Not due: leave the file at this record so the next read offers it again.
    // Pushing the header back costs no system call where the library takes
    // eight bytes back (glibc does); a seek back, which costs one, is the rest.
    if (!push_back(file, header, sizeof header) &&
        std::fseek(file, record_start, SEEK_SET) != 0) {
      return {RecordReadStatus::kPositionNotRestored, size};
    }
    return {RecordReadStatus::kNotYetDue, size, record_start};
  }

  // A size beyond the bytes left in a regular file can never be read: say so
  // without first asking for storage of that size (a corrupt size field would
  // otherwise claim up to 2 GiB). Sizes of ordinary packets skip the check, a
  // system call per record: for them the short read below says the same.
  struct stat status;
  if (size > kSizeCheckedAgainstFileBytes && ::fstat(::fileno(file), &status) == 0 &&
      S_ISREG(status.st_mode) &&
      std::int64_t{size} > std::int64_t{status.st_size} - record_start - RECORD_HEADER_BYTES) {
    return {RecordReadStatus::kDataUnreadable, size};
  }

  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
  if (!data) return {RecordReadStatus::kNoMemory, size};
  if (std::fread(data.get(), 1, static_cast<std::size_t>(size), file) !=
      static_cast<std::size_t>(size)) {
    return {RecordReadStatus::kDataUnreadable, size};
  }
  slot.size = size;
  slot.timestamp_ms = timestamp;
  slot.data = std::move(data);
  return {RecordReadStatus::kTaken, size};
}

namespace {

// A write counts only when every byte went in and the stream holds no error:
// a buffered stream may take the bytes while failing to write out earlier ones.
bool write_all(std::FILE* file, const unsigned char* bytes, std::size_t count) {
  return std::fwrite(bytes, 1, count, file) == count && std::ferror(file) == 0;
}

}  // namespace

RecordWriteStatus write_record(std::FILE* file, const RtpRecord& slot) {
  unsigned char field[4];
  encode_le32(slot.size, field);
  if (!write_all(file, field, sizeof field)) return RecordWriteStatus::kSizeNotWritten;
  encode_le32(slot.timestamp_ms, field);
  if (!write_all(file, field, sizeof field)) return RecordWriteStatus::kTimestampNotWritten;
  if (!write_all(file, slot.data.get(), static_cast<std::size_t>(slot.size))) {
    return RecordWriteStatus::kDataNotWritten;
  }
  return RecordWriteStatus::kWritten;
}

}  // namespace quillon
