// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/files/sweep_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/common/descriptor_io.h"

namespace quillon::sweep {

DirectoryLock::~DirectoryLock() {
  if (fd_ < 0) return;
  // A sweep that ends leaves the file empty, so that its directory holds the
  // same bytes whoever made it; one that is killed leaves its id, which the
  // next sweep overwrites.
  if (sweep_lock_) {
    // Should it fail, the id stays behind: the lock goes with the close all the same.
    const int ignored = ::ftruncate(fd_, 0);
    (void)ignored;
  }
  ::close(fd_);
}

bool DirectoryLock::lock_sweep(const std::string& directory, std::string* error) {
  const std::string path = directory + "/" + kLockFile;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    *error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    std::string holder;
    tools::read_to_end(fd, &holder);
    ::close(fd);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    if (failure == EWOULDBLOCK) {
      *error = "another sweep (process " + (holder.empty() ? std::string("unknown") : holder) + ") is writing " +
               directory + "; wait for it to end, or give another --out";
    } else {
      *error = "cannot lock " + path + ": " + std::strerror(failure);
    }
    return false;
  }
  // The holder's id for whoever is refused; the lock, not the text, is what excludes.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // On a full disk the id may not fit; the lock holds all the same, and a refused sweep says "unknown".
  if (::ftruncate(fd, 0) == 0) {
    const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    if (written != static_cast<ssize_t>(pid.size())) {
      const int ignored = ::ftruncate(fd, 0);
      (void)ignored;
    }
  }
  fd_ = fd;
  sweep_lock_ = true;
  return true;
}

bool DirectoryLock::lock_run(const std::string& run_directory, std::string* error) {
  const int fd = ::open(run_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + run_directory + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? "another process is making this run (" + run_directory + " is locked)"
                                  : "cannot lock " + run_directory + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace quillon::sweep
