// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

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
