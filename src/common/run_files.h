// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the files of a run, so that no run overwrites one of its own inputs.
//
// A RunFiles belongs to one run. Every file the run reads is opened through
// open_input, which records its identity (device and inode) and, for a
// regular file, its size. Every file the run creates or empties is opened
// through open_output, which first checks that the name (through any path,
// symbolic or hard link) is none of the recorded inputs, and then has the
// run's OutputOpener open it. It also owns the large buffers of the bulk
// streams. It says what happened; the modules word their errors.
#ifndef QUILLON_COMMON_RUN_FILES_H_
#define QUILLON_COMMON_RUN_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "quillon/output_opener.h"

namespace quillon {

// Buffer for the streams that carry a run's bulk data (log report, RTP
// streams). Every page of a buffer that a run uses costs a page fault (about
// 2 us) and a read or write costs a fraction of that beyond its copy: 64 KiB
// keeps a short run's faults few (a 1 MiB buffer would touch up to 256 pages
// a stream) and costs a long run a few hundred calls more (under 1 %).
constexpr std::size_t kLargeStreamBufferBytes = std::size_t{64} << 10;

// What measuring an input found.
struct InputSize {
  enum class Status {
    kKnown,        // bytes holds the size
    kNotSeekable,  // the stream cannot seek to its end
    kNoPosition,   // it did, but cannot say where that is
  };
  Status status = Status::kKnown;
  std::int64_t bytes = 0;
};

// What open_output did.
struct OpenedOutput {
  std::FILE* file = nullptr;  // the stream; null when the name is an input or cannot be opened
  bool is_input = false;      // the name is a recorded input: nothing was opened or emptied
};

class RunFiles {
 public:
  // Every output is opened through `opener` (not owned; it must outlive the
  // RunFiles); null: every output to the file of its name.
  explicit RunFiles(OutputOpener* opener = nullptr)
      : opener_(opener != nullptr ? opener : &file_opener_) {}
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  // REQUIRES: every stream opened with a buffer is closed by now.
  ~RunFiles() = default;

  // fopen(path, mode) and, on success, records the file as an input of the run.
  // Returns nullptr when the file cannot be opened or is a directory.
  std::FILE* open_input(const std::string& path, const char* mode, std::size_t buffer_bytes = 0);

  // When `path` names a recorded input, opens nothing and says so;
  // otherwise the opener opens it as the run's `output` with fopen's `mode`.
  OpenedOutput open_output(RunOutput output, const std::string& path, const char* mode,
                           std::size_t buffer_bytes = 0);

  // Whether the run's `output` ends up in the file of its name (the opener says).
  bool keeps(RunOutput output) const { return opener_->keeps(output); }

  // The size in bytes of `input`, which open_input has just opened, with the
  // stream left at its start. A regular file's size is the one open_input
  // saw (the size that seeking to its end would find, there being nothing
  // else a seek could say); any other file is measured by seeking to its end
  // and back.
  InputSize input_size(std::FILE* input) const;

  // The whole of `input` (opened by open_input) in *text, when it is a
  // regular file of at most `limit_bytes` bytes that reads to its end without
  // an error; false otherwise. The stream's position is left as it was, so
  // that a caller can read the stream instead.
  bool read_small_input(std::FILE* input, std::size_t limit_bytes, std::string* text) const;

 private:
  // The size of `input` (opened by open_input) when it is a regular file; -1 otherwise.
  std::int64_t regular_input_bytes(std::FILE* input) const;

  struct RecordedInput {
    dev_t device;
    ino_t inode;
    std::FILE* file;  // as open_input returned it; a closed stream's address may come again
    std::int64_t regular_bytes;  // the size of a regular file, -1 for any other
  };

  // setvbuf with a null buffer may ignore the size (glibc then allocates one
  // block of st_blksize bytes), so large buffers are allocated here and live
  // as long as the run's files.
  void set_buffer(std::FILE* file, std::size_t buffer_bytes);

  FileOpener file_opener_;
  OutputOpener* const opener_;  // not owned
  std::vector<RecordedInput> inputs_;
  std::vector<std::unique_ptr<char[]>> buffers_;
};

}  // namespace quillon

#endif  // QUILLON_COMMON_RUN_FILES_H_
