// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/descriptor_io.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quillon::tools {

// Repeats write, read and waitpid until the whole job is done or fails, starting again after EINTR
// and leaving errno to explain a false result.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    if (wrote == 0) {
      // A write that returns 0 sets no errno, and trying again might never end.
      errno = ENOSPC;
      return false;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool read_exactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      // read leaves errno alone at the end of the file, so a stale value would pass for an error.
      errno = 0;
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool read_to_end(int fd, std::string* text) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer, static_cast<std::size_t>(got));
  }
}

void OwnedDescriptor::reset(int fd) {
  // Negative means none held, as after release().
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool wait_for_child(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace quillon::tools
