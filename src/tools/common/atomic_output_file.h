// An output file of a companion program, written so that no name is ever
// replaced by something it should not be:
// - a new name, or an existing regular file, is written to a temporary file
//   beside it that commit() renames into place, so the name only ever holds
//   the old bytes or all the new ones; a file that is never committed (an
//   error, an early return) is removed. An existing file keeps its permission
//   bits (and, where the process may set them, its owner and group);
// - a symbolic link is followed: its final target is written as above, the
//   temporary file in the target's directory, and the link stays a link;
// - an existing name that is not a regular file (a character or block
//   device, a FIFO, a socket) is opened and written in place: no temporary
//   file, no rename, bytes written stay written;
// - "-" is standard output, flushed by commit() and never closed;
// - a directory is refused.
#ifndef QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_
#define QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace quillon::tools {

class AtomicOutputFile {
 public:
  AtomicOutputFile() = default;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  ~AtomicOutputFile();  // removes the temporary file unless committed

  // Opens the output for `target_path` as the header says. On failure
  // returns false and sets *error to a message naming the file.
  bool open(const std::string& target_path, std::string* error);

  // The open stream (binary mode, large buffer). Valid between open and commit.
  std::FILE* stream() const { return stream_; }

  // Flushes and closes (renames into place); on failure a temporary file is
  // removed, false is returned and *error says why.
  bool commit(std::string* error);

 private:
  enum class Kind { kNone, kTemporary, kInPlace, kStandardOutput };

  bool open_temporary(const std::string& final_path, const struct stat* existing, std::string* error);
  bool open_in_place(std::string* error);
  void discard();

  Kind kind_ = Kind::kNone;
  std::FILE* stream_ = nullptr;
  std::string target_path_;     // the name as given, for messages
  std::string final_path_;      // the file the name leads to (links followed)
  std::string temporary_path_;  // set while a temporary file exists
};

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_
