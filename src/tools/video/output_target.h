// Where a result goes: a file that appears only when complete (written
// beside its name and renamed into place by commit), or standard output
// when the name is "-".
#ifndef QUILLON_TOOLS_VIDEO_OUTPUT_TARGET_H_
#define QUILLON_TOOLS_VIDEO_OUTPUT_TARGET_H_

#include <cstdio>
#include <string>

#include "tools/common/atomic_output_file.h"

namespace quillon::video {

class OutputTarget {
 public:
  bool open(const std::string& path, std::string* error) {
    path_ = path;
    if (path == "-") return true;
    return file_.open(path, error);
  }
  std::FILE* stream() const { return path_ == "-" ? stdout : file_.stream(); }
  bool is_stdout() const { return path_ == "-"; }
  const std::string& path() const { return path_; }
  // A file is renamed into place; standard output is flushed by the program at its end,
  // and a target never opened has nothing to do.
  bool commit(std::string* error) { return path_.empty() || path_ == "-" || file_.commit(error); }

 private:
  std::string path_;
  tools::AtomicOutputFile file_;
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_OUTPUT_TARGET_H_
