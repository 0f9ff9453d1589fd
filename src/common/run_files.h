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

// Buffer for the streams that carry a run's bulk data (log report, RTP
// streams). Every page of a buffer that a run uses costs a page fault (about
// 2 us) and a read or write costs a fraction of that beyond its copy: 64 KiB
// keeps a short run's faults few (a 1 MiB buffer would touch up to 256 pages
// a stream) and costs a long run a few hundred calls more (under 1 %).
constexpr std::size_t kLargeStreamBufferBytes = std::size_t{64} << 10;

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

  // An output opened later by open_output under exactly the name `path` goes,
  // where that name would be a new file (nothing of that name is there, and
  // its directory is), to a duplicate of descriptor `fd` (opened for writing),
  // or for fd -1 to a stream that keeps nothing, instead of a file of that
  // name; *diverted is then set. A name that is taken opens as usual.
  void divert_new_output(const std::string& path, int fd, bool* diverted);

  // The size in bytes of `input`, which open_input has just opened, with the
  // stream left at its start. A regular file's size is the one open_input
  // saw (the size that seeking to its end would find, there being nothing
  // else a seek could say); any other file is measured by seeking to its end
  // and back. Ends the run with "!!error in module <module_name>: can't fseek
  // to end of file <path>" or "...: can't get <measure> of file <path>"
  // (measure: the word the module's messages use, "length" or "size") when
  // the stream cannot say.
  std::int64_t input_bytes(std::FILE* input, std::string_view module_name, const std::string& path,
                           std::string_view measure) const;

  // The size of `input` (opened by open_input) when it is a regular file; -1 otherwise.
  std::int64_t regular_input_bytes(std::FILE* input) const;

  // The whole of `input` (opened by open_input) in *text, when it is a
  // regular file of at most `limit_bytes` bytes that reads to its end without
  // an error; false otherwise. The stream's position is left as it was, so
  // that a caller can read the stream instead.
  bool read_small_input(std::FILE* input, std::size_t limit_bytes, std::string* text) const;

 private:
  struct RecordedInput {
    dev_t device;
    ino_t inode;
    std::FILE* file;  // as open_input returned it; a closed stream's address may come again
    std::int64_t regular_bytes;  // the size of a regular file, -1 for any other
  };

  struct Diversion {
    std::string path;
    int fd;
    bool* diverted;
  };

  // The diverted stream for `path`, a name that is not there; null when the
  // name is not diverted or its directory is not there either.
  std::FILE* open_diverted(const std::string& path, const char* mode);

  // setvbuf with a null buffer may ignore the size (glibc then allocates one
  // block of st_blksize bytes), so large buffers are allocated here and live
  // as long as the run's files.
  void set_buffer(std::FILE* file, std::size_t buffer_bytes);

  std::vector<RecordedInput> inputs_;
  std::vector<Diversion> diversions_;
  std::vector<std::unique_ptr<char[]>> buffers_;
};

// The name of the summary file, in the current directory.
inline constexpr char kSummaryPath[] = "data.txt";

// The summary file "data.txt" in the current directory, to which each agent
// appends one value of a run's statistics. It is opened at the first append
// and kept open until the owner goes: a run appends three values one after
// the other, and opening the file once costs a third. Each append is written
// at once, and a summary file that cannot be opened or written costs only
// that value: an error line on standard error names it, and the run goes on.
class SummaryFile {
 public:
  SummaryFile() = default;
  ~SummaryFile();  // closes the file; a failure is the last append's
  SummaryFile(const SummaryFile&) = delete;
  SummaryFile& operator=(const SummaryFile&) = delete;

  void append(std::string_view module_name, const std::string& text);

 private:
  int fd_ = -1;
  std::string last_module_;     // of the last append that wrote
  bool last_reported_ = false;  // its failure already reported
};

}  // namespace quillon

#endif  // QUILLON_COMMON_RUN_FILES_H_
