// SPDX-License-Identifier: GPL-3.0-or-later
// An output file of a companion program, written so that no name is ever
// replaced by something it should not be:
// - a new name, or an existing regular file with one link, is written to a
//   temporary file beside it (a short name of its own, so that any name that
//   fits its directory works) that commit() renames into place, so the name
//   only ever holds the old bytes or all the new ones; a file that is never
//   committed (an error, an early return) is removed. An existing file keeps
//   its permission bits (and, where the process may set them, its owner and
//   group);
// - an existing file that the user may not write (access(W_OK), as a shell
//   redirection would find) is refused with the reason;
// - a regular file with more than one hard link is written in place, as a
//   shell redirection would (emptied, then written): a rename would split the
//   link;
// - a symbolic link is followed: its final target is written as above, the
//   temporary file in the target's directory, and the link stays a link;
// - a character or block device or a FIFO is opened and written in place: no
//   temporary file, no rename, bytes written stay written;
// - a socket and a directory are refused;
// - "-" is standard output, flushed by commit() and never closed.
// A failed write is reported with the error of the call that failed (ENOSPC,
// EPIPE, EIO), however long before commit() it happened.
#ifndef QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_
#define QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

namespace quillon::tools {

// The descriptor a file's stream writes to, with the error of its first
// failed write or close (standard_output.h).
struct OutputSink;

class AtomicOutputFile {
 public:
  AtomicOutputFile();
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  ~AtomicOutputFile();  // removes the temporary file unless committed

  // Opens the output for `target_path` as the header says. On failure
  // returns false and sets *error to a message naming the file.
  bool open(const std::string& target_path, std::string* error);

  // The open stream (binary mode, large buffer). Valid between open and commit.
  std::FILE* stream() const { return stream_; }
  // The descriptor the stream writes to, for a library that writes through
  // a stream of its own (with the stream flushed first). Valid as stream().
  int descriptor() const;

  // Flushes and closes (renames into place); on failure a temporary file is
  // removed, false is returned and *error says why.
  bool commit(std::string* error);

 private:
  enum class Kind { kNone, kTemporary, kInPlace, kStandardOutput };

  bool open_temporary(const std::string& final_path, const struct stat* existing, std::string* error);
  bool open_in_place(const std::string& path, int flags, std::string* error);
  bool open_stream(int fd, std::string* error);
  void discard();

  Kind kind_ = Kind::kNone;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<OutputSink> sink_;  // of a file's stream: the stream's cookie
  std::string target_path_;     // the name as given, for messages
  std::string final_path_;      // the file the name leads to (links followed)
  std::string temporary_path_;  // set while a temporary file exists
};

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_
