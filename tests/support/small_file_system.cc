// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/small_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quillon::testing {

// Mounts a tmpfs of limited size on a new directory and can fill it to a chosen remainder. When
// mounting is impossible the constructor still succeeds and keeps the reason, so callers must
// check mounted() first: fill would otherwise write to the file system that holds the directory.
SmallFileSystem::SmallFileSystem(const ScratchDir& dir, const std::string& name, std::size_t size_bytes)
    : path_(dir.path_of(name)) {
  if (::mkdir(path_.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path_);
  if (::geteuid() != 0) {
    why_not_ = "mounting a small file system needs root";
    return;
  }
  const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0755";
  if (::mount("quillon-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  // Set only after the mount succeeded, so the destructor unmounts nothing else.
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // A program still holding a file there must not keep the mount alive.
  if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill(const std::string& name, std::size_t left_bytes) const {
  const int fd = ::open(path_of(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot make " + path_of(name));
  const std::vector<char> block(4096, 'x');
  // Free space is measured again for each block: with 12288 bytes free and 4096 to leave, two
  // blocks of 4096 are written.
  while (free_bytes() > static_cast<long long>(left_bytes)) {
    const auto want = static_cast<std::size_t>(
        std::min<long long>(static_cast<long long>(block.size()), free_bytes() - static_cast<long long>(left_bytes)));
    // A failed write ends the loop, which could otherwise go on without progress.
    if (::write(fd, block.data(), want) <= 0) break;
    ::fsync(fd);
  }
  ::close(fd);
}

long long SmallFileSystem::free_bytes() const {
  struct statvfs file_system;
  // In fill, -1 is below every remainder, so a failed query stops the filling.
  if (::statvfs(path_.c_str(), &file_system) != 0) return -1;
  return static_cast<long long>(file_system.f_bavail) * static_cast<long long>(file_system.f_frsize);
}

}  // namespace quillon::testing
