// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing whole RTP stream files for the companion tools, record by
// record through the simulator's own record code (read_next_record and
// write_record), with failures turned into one-line messages that name the
// file, the record's index and its byte offset.
#ifndef QUILLON_TOOLS_RTP_STREAM_IO_H_
#define QUILLON_TOOLS_RTP_STREAM_IO_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "quillon/rtp_stream_file.h"
#include "tools/common/atomic_output_file.h"
#include "tools/common/input_file.h"

namespace quillon::rtp {

// What a failed record read means, in a few words ("illegal packet size 0
// (must be 1 or more)"), for a message that names the file and the record.
std::string describe_read_failure(const RecordReadResult& result);

// Reads every record of one stream file in order, whatever its timestamp.
// Holds one file open; owns nothing else.
class StreamReader {
 public:
  enum class Result { kRecord, kEnd, kError };

  StreamReader() = default;
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  ~StreamReader();

  // Opens `path` for reading ("-": standard input). On failure returns false
  // and sets *error.
  bool open(const std::string& path, std::string* error);

  // Reads the next record into `slot` (cleared first). kEnd at the end of the
  // stream; kError sets *error to a message naming the file and record.
  Result next(RtpRecord& slot, std::string* error);

  // A place in the file to come back to with rewind_to (used by compare).
  struct Mark {
    long offset_bytes = 0;
    std::uint64_t record_index = 0;
  };
  Mark mark() const { return {offset_bytes_, record_index_}; }
  bool rewind_to(const Mark& mark, std::string* error);

  // Index (from 0) of the record that the next call to next() reads.
  std::uint64_t record_index() const { return record_index_; }
  const std::string& path() const { return path_; }

 private:
  tools::InputFile input_;
  std::FILE* file_ = nullptr;  // input_'s stream
  std::string path_;
  long offset_bytes_ = 0;  // byte offset of the next record
  std::uint64_t record_index_ = 0;
};

// Writes records to a new stream file that appears only once commit succeeds.
class StreamFileWriter {
 public:
  bool open(const std::string& path, std::string* error);
  // Appends one record. REQUIRES: slot.data holds slot.size bytes.
  bool write(const RtpRecord& slot, std::string* error);
  bool commit(std::string* error) { return output_.commit(error); }
  std::uint64_t records_written() const { return records_written_; }

 private:
  tools::AtomicOutputFile output_;
  std::string path_;
  std::uint64_t records_written_ = 0;
};

}  // namespace quillon::rtp

#endif  // QUILLON_TOOLS_RTP_STREAM_IO_H_
