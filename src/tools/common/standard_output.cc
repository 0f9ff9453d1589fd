// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillon::tools {

namespace {

int first_write_error = 0;
bool watched = false;

ssize_t write_standard_output(void*, const char* data, std::size_t size_bytes) {
  std::size_t done = 0;
  while (done < size_bytes) {
    const ssize_t written = ::write(STDOUT_FILENO, data + done, size_bytes - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (first_write_error == 0) first_write_error = written < 0 ? errno : EIO;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<std::size_t>(written);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

void watch_standard_output() {
  if (watched) return;
  cookie_io_functions_t functions{};
  functions.write = write_standard_output;
  std::FILE* stream = ::fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return;
  // The buffering the C library gives descriptor 1: by lines on a terminal.
  std::setvbuf(stream, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  std::fflush(stdout);
  // The GNU C library lets a program set stdout as any other variable.
  stdout = stream;
  watched = true;
}

std::string standard_output_failure(int fallback_errno) {
  const int reason = first_write_error != 0 ? first_write_error : fallback_errno != 0 ? fallback_errno : EIO;
  return std::strerror(reason);
}

}  // namespace quillon::tools
