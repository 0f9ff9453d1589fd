/*
 * Keeps bytes in an anonymous file in memory and reads them back whole. create must succeed before
 * read or clear can work, and it drops any file held before.
 */
#include "tools/sweep/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon::sweep {

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    // Leaves the descriptor with one owner, so it is not closed twice.
    other.fd_ = -1;
  }
  return *this;
}

bool MemoryFile::create(std::string* error) {
  close();
  fd_ = ::memfd_create("quillon-sweep", MFD_CLOEXEC);
  // With O_APPEND each write goes to the current end, so after clear the next one starts at zero
  // instead of leaving a gap.
  if (fd_ >= 0 && ::fcntl(fd_, F_SETFL, O_APPEND) == 0) return true;
  *error = std::string("cannot make a file in memory: ") + std::strerror(errno);
  close();
  return false;
}

bool MemoryFile::read(std::string* text) const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return false;
  text->resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < text->size()) {
    // pread leaves the file offset alone, which processes sharing the descriptor have in common.
    const ssize_t n = ::pread(fd_, text->data() + got, text->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text->resize(got);
  return true;
}

bool MemoryFile::clear() { return ::ftruncate(fd_, 0) == 0; }

bool MemoryFile::readable_by_path() const { return fd_ >= 0 && ::access(memory_file_path(fd_).c_str(), R_OK) == 0; }

std::string memory_file_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void MemoryFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace quillon::sweep
