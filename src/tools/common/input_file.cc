// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillon::tools {

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

// Standard input's bytes in an anonymous temporary file, read from the start.
std::FILE* copy_of_standard_input(std::string* error) {
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) {
    *error = std::string("cannot make a temporary copy of standard input: ") + std::strerror(errno);
    return nullptr;
  }
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    if (std::fwrite(chunk, 1, got, copy) != got) break;
  }
  if (std::ferror(stdin) || std::ferror(copy) || std::fflush(copy) != 0) {
    *error = std::string("cannot copy standard input: ") + std::strerror(errno);
    std::fclose(copy);
    return nullptr;
  }
  std::rewind(copy);
  return copy;
}

// Reads `fd` to its end into *bytes: a regular file's size is reserved first,
// so that it is read straight into its storage.
template <typename Bytes>
bool read_descriptor(int fd, const std::string& name, Bytes* bytes, std::string* error) {
  struct stat status;
  if (::fstat(fd, &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      *error = "cannot read " + name + ": it is a directory";
      errno = EISDIR;  // for callers that word the failure themselves
      return false;
    }
    if (S_ISREG(status.st_mode) && status.st_size > 0)
      bytes->reserve(static_cast<std::size_t>(status.st_size));
  }
  unsigned char buffer[1 << 16];
  for (;;) {
    ssize_t got;
    if (bytes->capacity() > bytes->size()) {
      // Straight into the storage that is left, without growing it.
      const std::size_t at = bytes->size();
      bytes->resize(bytes->capacity());
      got = ::read(fd, bytes->data() + at, bytes->size() - at);
      bytes->resize(at + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    } else {
      got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    }
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) {
      *error = "cannot read " + input_name(name) + ": " + std::strerror(errno);
      return false;
    }
  }
}

template <typename Bytes>
bool read_whole(const std::string& name, Bytes* bytes, std::string* error) {
  bytes->clear();
  if (name == "-") return read_descriptor(STDIN_FILENO, name, bytes, error);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  const bool read = read_descriptor(fd, name, bytes, error);
  ::close(fd);
  return read;
}

}  // namespace

bool read_whole_file(const std::string& name, std::vector<unsigned char>* bytes,
                     std::string* error) {
  return read_whole(name, bytes, error);
}

bool read_whole_file(const std::string& name, std::string* text, std::string* error) {
  return read_whole(name, text, error);
}

bool InputFile::open(const std::string& name, std::string* error, bool seekable) {
  close();
  if (name == "-") {
    if (seekable && ::lseek(STDIN_FILENO, 0, SEEK_CUR) < 0) {
      owned_.reset(copy_of_standard_input(error));
      return owned_ != nullptr;
    }
    standard_input_ = true;
    return true;
  }
  owned_.reset(std::fopen(name.c_str(), "rb"));
  if (owned_ == nullptr) {
    *error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  // A directory opens for reading, but every read then fails as if the file were broken.
  struct stat status;
  if (::fstat(::fileno(owned_.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
    *error = "cannot read " + name + ": it is a directory";
    owned_.reset();
    return false;
  }
  std::setvbuf(owned_.get(), nullptr, _IOFBF, kBufferBytes);
  return true;
}

void InputFile::close() {
  owned_.reset();
  standard_input_ = false;
}

}  // namespace quillon::tools
