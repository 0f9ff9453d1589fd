// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon::sweep {

// Keeps a stream in an unnamed memfd file opened for appending, so that after clear() the next
// write lands at offset 0 and leaves no hole before it. read() takes its bytes with pread, which
// leaves alone the file offset that forked processes share.
bool MemoryFile::create(std::string* error) {
  fd_.reset(::memfd_create("quillon-sweep", MFD_CLOEXEC));
  if (fd() >= 0 && ::fcntl(fd(), F_SETFL, O_APPEND) == 0) return true;
  *error = std::string("cannot make a file in memory: ") + std::strerror(errno);
  close();
  return false;
}

bool MemoryFile::read(std::string* text) const {
  struct stat info {};
  if (::fstat(fd(), &info) != 0) return false;
  text->resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < text->size()) {
    const ssize_t n = ::pread(fd(), text->data() + got, text->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // End of file before the size fstat gave, or an error other than EINTR: the text is cut to the
    // bytes got.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text->resize(got);
  return true;
}

bool MemoryFile::clear() { return ::ftruncate(fd(), 0) == 0; }

bool MemoryFile::readable_by_path() const { return is_open() && ::access(memory_file_path(fd()).c_str(), R_OK) == 0; }

std::string memory_file_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace quillon::sweep
