// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rtp/stream_io.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace quillon::rtp {

namespace {

// What each failed read means; "{size}" stands for the record's size field.
struct ReadFailure {
  RecordReadStatus status;
  std::string_view message;
};
constexpr ReadFailure kReadFailures[] = {
    {RecordReadStatus::kPositionUnknown, "cannot get the read position"},
    {RecordReadStatus::kSizeUnreadable, "cannot read the size field"},
    {RecordReadStatus::kIllegalSize, "illegal packet size {size} (must be 1 or more)"},
    {RecordReadStatus::kTimestampUnreadable, "truncated record: the timestamp field is incomplete"},
    {RecordReadStatus::kPositionNotRestored, "cannot restore the read position"},
    {RecordReadStatus::kNoMemory, "no memory for a packet of {size} bytes"},
    {RecordReadStatus::kDataUnreadable, "truncated record: fewer than {size} packet bytes follow"},
};

}  // namespace

std::string describe_read_failure(const RecordReadResult& result) {
  for (const ReadFailure& failure : kReadFailures) {
    if (failure.status != result.status) continue;
    std::string message(failure.message);
    constexpr std::string_view kSize = "{size}";
    if (const std::size_t at = message.find(kSize); at != std::string::npos) {
      message.replace(at, kSize.size(), std::to_string(result.size));
    }
    return message;
  }
  return "unexpected read status";
}

StreamReader::~StreamReader() = default;

bool StreamReader::open(const std::string& path, std::string* error) {
  path_ = path;
  // The record reader asks for its position, so a pipe is read from a copy.
  if (!input_.open(path, error, /*seekable=*/true)) return false;
  file_ = input_.stream();
  // A seek tells the C library where the stream stands; without it, the
  // record reader's ftell costs a system call for every record.
  std::fseek(file_, 0, SEEK_CUR);
  return true;
}

StreamReader::Result StreamReader::next(RtpRecord& slot, std::string* error) {
  slot.clear();
  const RecordReadResult result = read_next_record(file_, INT32_MAX, slot);
  switch (result.status) {
    case RecordReadStatus::kTaken:
      offset_bytes_ += RECORD_HEADER_BYTES + slot.size;
      ++record_index_;
      return Result::kRecord;
    case RecordReadStatus::kEndOfStream:
    case RecordReadStatus::kEndAlreadyReached:
      return Result::kEnd;
    default:
      *error = path_ + ": record " + std::to_string(record_index_) + " at byte " +
               std::to_string(offset_bytes_) + ": " + describe_read_failure(result);
      return Result::kError;
  }
}

bool StreamReader::rewind_to(const Mark& mark, std::string* error) {
  // fseek also clears the end-of-file indicator that the reader relies on.
  if (std::fseek(file_, mark.offset_bytes, SEEK_SET) != 0) {
    *error = "cannot seek in " + path_ + ": " + std::strerror(errno);
    return false;
  }
  offset_bytes_ = mark.offset_bytes;
  record_index_ = mark.record_index;
  return true;
}

bool StreamFileWriter::open(const std::string& path, std::string* error) {
  path_ = path;
  return output_.open(path, error);
}

bool StreamFileWriter::write(const RtpRecord& slot, std::string* error) {
  if (write_record(output_.stream(), slot) != RecordWriteStatus::kWritten) {
    *error = "cannot write record " + std::to_string(records_written_) +
             " to " + path_ + ": " + std::strerror(errno);
    return false;
  }
  ++records_written_;
  return true;
}

}  // namespace quillon::rtp
