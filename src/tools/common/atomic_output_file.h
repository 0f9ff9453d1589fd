// An output file that appears under its name only when complete.
//
// Bytes go to a temporary file beside the target; commit() flushes, closes and
// renames it into place. A file that is never committed (an error, an early
// return) is removed, so a failed command leaves no partial output behind.
#ifndef QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_
#define QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_

#include <cstdio>
#include <string>

namespace quillon::tools {

class AtomicOutputFile {
 public:
  AtomicOutputFile() = default;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  ~AtomicOutputFile();  // removes the temporary file unless committed

  // Creates the temporary file for `target_path`. On failure returns false and
  // sets *error to a message naming the file.
  bool open(const std::string& target_path, std::string* error);

  // The open stream (binary mode, large buffer). Valid between open and commit.
  std::FILE* stream() const { return stream_; }

  // Flushes, closes and renames into place. On failure the temporary file is
  // removed, false is returned and *error says why.
  bool commit(std::string* error);

 private:
  void discard();

  std::FILE* stream_ = nullptr;
  std::string target_path_;
  std::string temporary_path_;
};

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_ATOMIC_OUTPUT_FILE_H_
