// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/file_bytes.h"

#include "tools/common/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include <algorithm>

namespace quillon::video {

// Appends a file's bytes to the vector by filling its spare capacity directly, and turns to a 64
// KiB stack buffer when no capacity is left. With the exact size reserved, the last read, which
// finds the end, goes through the stack buffer and so does not make the vector grow. After a read
// error the bytes read so far stay in *bytes.
bool read_file_bytes(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
  tools::InputFile input;
  if (!input.open(path, error)) return false;
  std::FILE* file = input.stream();
  // A regular file is read straight into storage of its size.
  struct stat status;
  if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    bytes->reserve(bytes->size() + static_cast<std::size_t>(status.st_size));
  }
  unsigned char buffer[1 << 16];
  for (;;) {
    std::size_t got;
    if (bytes->capacity() > bytes->size()) {
      // Straight into the storage that is left, without growing it.
      const std::size_t at = bytes->size();
      bytes->resize(bytes->capacity());
      got = std::fread(bytes->data() + at, 1, bytes->size() - at, file);
      bytes->resize(at + got);
    } else {
      got = std::fread(buffer, 1, sizeof buffer, file);
      bytes->insert(bytes->end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end and on an error; ferror() below tells them apart.
    if (got == 0) break;
  }
  const bool failed = std::ferror(file) != 0;
  if (failed) *error = "cannot read " + input_name(path) + ": " + std::strerror(errno);
  return !failed;
}

}  // namespace quillon::video
