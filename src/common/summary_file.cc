// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/summary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/diagnostics.h"

namespace quillon {

namespace {

// What fopen(kSummaryPath, "a") opens, as a descriptor: the file made when
// missing, every write at its end; like fopen, a file that fails to seek to
// its end is refused, unless it cannot seek at all. -1 when it cannot be opened.
int open_summary_file() {
  const int fd = ::open(kSummaryPath, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return -1;
  if (::lseek(fd, 0, SEEK_END) < 0 && errno != ESPIPE) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_whole(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written <= 0) return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

SummaryFile::~SummaryFile() {
  if (fd_ >= 0 && ::close(fd_) != 0 && !last_reported_) {
    report_error("!!error in module %s: couldn't write to file %s\n", last_module_, kSummaryPath);
  }
}

void SummaryFile::append(std::string_view module_name, const std::string& text) {
  if (fd_ < 0) fd_ = open_summary_file();
  if (fd_ < 0) {
    report_error("!!error in module %s: couldn't open file %s for appending\n", module_name,
                 kSummaryPath);
    return;
  }
  const bool written = write_whole(fd_, text);
  last_module_ = module_name;
  last_reported_ = !written;
  if (!written)
    report_error("!!error in module %s: couldn't write to file %s\n", module_name, kSummaryPath);
}

}  // namespace quillon
