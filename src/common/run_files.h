// Opening the files of a run, so that no run overwrites one of its own inputs.
//
// A RunFiles belongs to one run. Every file the run reads is opened through
// open_input, which records its identity (device and inode). Every file the
// run creates or empties is opened through open_output, which first checks
// that the name (through any path, symbolic or hard link) is none of the
// recorded inputs, and ends the run with a fatal error if it is, before
// anything is emptied. It also owns the large buffers of the bulk streams.
#ifndef QUILLON_COMMON_RUN_FILES_H_
#define QUILLON_COMMON_RUN_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Buffer for the streams that carry a run's bulk data (log report, RTP streams).
constexpr std::size_t kLargeStreamBufferBytes = std::size_t{1} << 20;

class RunFiles {
 public:
  RunFiles() = default;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  // REQUIRES: every stream opened with a buffer is closed by now.
  ~RunFiles() = default;

  // fopen(path, mode) and, on success, records the file as an input of the run.
  // Returns nullptr when the file cannot be opened or is a directory.
  std::FILE* open_input(const std::string& path, const char* mode, std::size_t buffer_bytes = 0);

  // Ends the run with "!!error in module <module_name>: file <path> is an input
  // of this run and cannot be written" when `path` names a recorded input;
  // otherwise fopen(path, mode). Returns nullptr when the file cannot be opened.
  std::FILE* open_output(std::string_view module_name, const std::string& path, const char* mode,
                         std::size_t buffer_bytes = 0);

 private:
  struct FileIdentity {
    dev_t device;
    ino_t inode;
  };

  // setvbuf with a null buffer may ignore the size (glibc then allocates one
  // block of st_blksize bytes), so large buffers are allocated here and live
  // as long as the run's files.
  void set_buffer(std::FILE* file, std::size_t buffer_bytes);

  std::vector<FileIdentity> inputs_;
  std::vector<std::unique_ptr<char[]>> buffers_;
};

// Appends the formatted value to the summary file "data.txt" in the current
// directory. A summary file that cannot be opened or written costs only this
// value: an error line on standard error names it, and the run goes on.
void append_to_summary_file(std::string_view module_name, const std::string& text);

// The size in bytes of an input the module has just opened, found by seeking
// to its end; the stream is left there. Ends the run with "!!error in module
// <module_name>: can't fseek to end of file <path>" or "...: can't get
// <measure> of file <path>" (measure: the word the module's messages use,
// "length" or "size") when the stream cannot say.
std::int64_t measure_input_bytes(std::FILE* input, std::string_view module_name,
                                 const std::string& path, std::string_view measure);

}  // namespace quillon

#endif  // QUILLON_COMMON_RUN_FILES_H_
