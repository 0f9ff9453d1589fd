// SPDX-License-Identifier: GPL-3.0-or-later
// A file in memory (memfd) that a worker's runs write their standard error
// (or their output stream) to, in place of a file on disk that most runs would
// leave empty (or that is read once and removed). The sweep owns it, the
// worker it forks shares it. Closed with its owner.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_MEMORY_FILE_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_MEMORY_FILE_H_

#include <string>

#include "tools/common/descriptor_io.h"

namespace quillon::sweep {

class MemoryFile {
 public:
  // Makes a new, empty file, written at its end whatever the writer's offset
  // (so that a writer goes on at the start once it is cleared). False with
  // *error when the system has none to give.
  bool create(std::string* error);
  bool is_open() const { return fd_.get() >= 0; }
  int fd() const { return fd_.get(); }
  // The whole contents into *text; false when they cannot be read.
  bool read(std::string* text) const;
  // Empties the file.
  bool clear();
  // True when memory_file_path(fd()) opens the file in this process.
  bool readable_by_path() const;
  void close() { fd_.reset(); }

 private:
  tools::OwnedDescriptor fd_;
};

// A name that opens the file in memory `fd` anew in this process, for readers
// that take names (where the system has them: see readable_by_path).
std::string memory_file_path(int fd);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_MEMORY_FILE_H_
