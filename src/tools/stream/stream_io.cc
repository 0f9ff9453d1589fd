/*
 * Reads RTP records one at a time from a file, writes them one at a time to another, and turns
 * failures into messages that name the path. The reader moves its record index and byte offset on
 * together after each record taken, so an error can say where it lies and rewind_to() can return
 * to a marked place. A successful open() has to come before next(), rewind_to() or write().
 */
#include "tools/stream/stream_io.h"

#include <cerrno>
#include <cstring>

namespace quillon::tools {

namespace {

std::string read_failure(const RecordReadResult& result) {
  switch (result.status) {
    case RecordReadStatus::kPositionUnknown:
      return "cannot get the read position";
    case RecordReadStatus::kSizeUnreadable:
      return "cannot read the size field";
    case RecordReadStatus::kIllegalSize:
      return "illegal packet size " + std::to_string(result.size) +
             " (must be 1 or more)";
    case RecordReadStatus::kTimestampUnreadable:
      return "truncated record: the timestamp field is incomplete";
    case RecordReadStatus::kPositionNotRestored:
      return "cannot restore the read position";
    case RecordReadStatus::kNoMemory:
      return "no memory for a packet of " + std::to_string(result.size) +
             " bytes";
    case RecordReadStatus::kDataUnreadable:
      return "truncated record: fewer than " + std::to_string(result.size) +
             " packet bytes follow";
    // Success and the two end statuses land here, but next() deals with them before asking for a
    // message.
    default:
      return "unexpected read status";
  }
}
}  // namespace

StreamReader::~StreamReader() = default;

bool StreamReader::open(const std::string& path, std::string* error) {
  path_ = path;
  // The record reader asks for its position, so a pipe is read from a copy.
  if (!input_.open(path, error, /*seekable=*/true)) return false;
  file_ = input_.stream();
  return true;
}

StreamReader::Result StreamReader::next(RtpRecord& slot, std::string* error) {
  slot.clear();
  const RecordReadResult result = read_next_record(file_, INT32_MAX, slot);
  switch (result.status) {
    case RecordReadStatus::kTaken:
      // The offset moves on only for a record read whole, so in an error message it still points
      // at the start of the record that failed.
      offset_bytes_ += RECORD_HEADER_BYTES + slot.size;
      ++record_index_;
      return Result::kRecord;
    // Both end statuses give the same result, and `error` is left untouched.
    case RecordReadStatus::kEndOfStream:
    case RecordReadStatus::kEndAlreadyReached:
      return Result::kEnd;
    default:
      *error = path_ + ": record " + std::to_string(record_index_) +
               " at byte " + std::to_string(offset_bytes_) + ": " +
               read_failure(result);
      return Result::kError;
  }
}

bool StreamReader::rewind_to(const Mark& mark, std::string* error) {
  // fseek also clears the end-of-file indicator that the reader relies on.
  if (std::fseek(file_, mark.offset_bytes, SEEK_SET) != 0) {
    *error = "cannot seek in " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // Index and offset change together, and only after the seek has worked, so a failed rewind
  // leaves both as they were.
  offset_bytes_ = mark.offset_bytes;
  record_index_ = mark.record_index;
  return true;
}

bool StreamWriter::open(const std::string& path, std::string* error) {
  path_ = path;
  return output_.open(path, error);
}

bool StreamWriter::write(const RtpRecord& slot, std::string* error) {
  // The counter holds the records already written, which makes it the zero-based number of the one
  // that failed.
  if (write_record(output_.stream(), slot) != RecordWriteStatus::kWritten) {
    *error = "cannot write record " + std::to_string(records_written_) +
             " to " + path_ + ": " + std::strerror(errno);
    return false;
  }
  ++records_written_;
  return true;
}

}  // namespace quillon::tools
