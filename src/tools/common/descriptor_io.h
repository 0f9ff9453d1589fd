// SPDX-License-Identifier: GPL-3.0-or-later
// Whole transfers on file descriptors: a read or write that the kernel cuts
// short or a signal interrupts goes on until it is done, so callers see only
// "all of it" or "an error" (or "the end came first").
#ifndef QUILLON_TOOLS_COMMON_DESCRIPTOR_IO_H_
#define QUILLON_TOOLS_COMMON_DESCRIPTOR_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace quillon::tools {

// Writes all `size` bytes. False with errno set when a write fails (ENOSPC
// when one writes nothing).
bool write_all(int fd, const char* data, std::size_t size);
inline bool write_all(int fd, const std::string& text) { return write_all(fd, text.data(), text.size()); }

// Reads exactly `size` bytes. False at an error, or at the end of the file
// before `size` bytes (errno is then 0).
bool read_exactly(int fd, char* data, std::size_t size);

// Appends everything up to the end of the file to *text. False at an error
// (errno says which); what was read before it stays appended.
bool read_to_end(int fd, std::string* text);

// Owns one open file descriptor, closed when the owner goes or is given
// another; -1 is none. Moves, never copies.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~OwnedDescriptor() { reset(); }

  int get() const { return fd_; }
  // Closes the descriptor held, if any, and holds `fd`.
  void reset(int fd = -1);
  // Hands the descriptor over to the caller; holds none after.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// waitpid(pid, status, 0), begun again after an interrupting signal. False
// with errno set when there is no such child to wait for.
bool wait_for_child(pid_t pid, int* status);

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_DESCRIPTOR_IO_H_
