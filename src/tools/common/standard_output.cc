// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillon::tools {

namespace {

// Puts a stream of its own in place of stdout, so that the reason for a failed write survives
// until the end. Buffered text reaches write_output_sink, which records the error in this object,
// and flush_standard_output reads it back.
OutputSink standard_output{STDOUT_FILENO};
bool watched = false;

}  // namespace

ssize_t write_output_sink(void* cookie, const char* data, std::size_t size_bytes) {
  auto* sink = static_cast<OutputSink*>(cookie);
  std::size_t done = 0;
  while (done < size_bytes) {
    const ssize_t written = ::write(sink->fd, data + done, size_bytes - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // The first failure is kept; a write that returns 0 sets no errno, so it counts as EIO.
      if (sink->error == 0) sink->error = written < 0 ? errno : EIO;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<std::size_t>(written);
  }
  return static_cast<ssize_t>(done);
}

void watch_standard_output() {
  if (watched) return;
  cookie_io_functions_t functions{};
  functions.write = write_output_sink;
  std::FILE* stream = ::fopencookie(&standard_output, "w", functions);
  if (stream == nullptr) return;
  // The buffering the C library gives descriptor 1: by lines on a terminal.
  std::setvbuf(stream, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  // Text buffered in the old stream must go out before the switch, or it could land after later
  // output.
  std::fflush(stdout);
  // The GNU C library lets a program set stdout as any other variable.
  stdout = stream;
  watched = true;
}

std::optional<std::string> flush_standard_output() {
  // Cleared because an earlier write may have set the stream's error flag while this flush
  // succeeds, leaving errno stale.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_error = errno;
  if (flushed && std::ferror(stdout) == 0) return std::nullopt;
  const int reason = standard_output.error != 0 ? standard_output.error
                     : flush_error != 0         ? flush_error
                                                : EIO;
  return "cannot write standard output: " + std::string(std::strerror(reason));
}

}  // namespace quillon::tools
