// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/unkept_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quillon/report_format.h"

namespace quillon::sweep {

namespace {

// Whether a file of the name `path`, which is not there, would be made: its
// directory is there and the name does not end in '/'.
bool could_be_made(const std::string& path) {
  if (path.empty() || path.back() == '/') return false;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  struct stat status;
  return ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &status) == 0 &&
         S_ISDIR(status.st_mode);
}

// A stream on a duplicate of `fd`; null when there is none to be had.
std::FILE* open_duplicate(int fd, const char* mode) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  std::FILE* file = ::fdopen(copy, mode);
  if (file == nullptr) ::close(copy);
  return file;
}

}  // namespace

UnkeptOutputOpener::UnkeptOutputOpener(UnkeptOutputs* shared) : shared_(shared) {
  shared_->log_report_left_out = shared_->output_stream_diverted = false;
}

bool UnkeptOutputOpener::keeps(RunOutput output) const {
  return output != RunOutput::kLogReport || shared_->log_report_wanted;
}

std::FILE* UnkeptOutputOpener::open(RunOutput output, const std::string& path, const char* mode,
                                    bool name_is_free) {
  if (name_is_free && could_be_made(path)) {
    if (output == RunOutput::kLogReport && !shared_->log_report_wanted) {
      if (std::FILE* file = open_discarding_stream()) {
        shared_->log_report_left_out = true;
        return file;
      }
    } else if (output == RunOutput::kOutputStream && shared_->output_stream_fd >= 0) {
      if (std::FILE* file = open_duplicate(shared_->output_stream_fd, mode)) {
        shared_->output_stream_diverted = true;
        return file;
      }
    }
  }
  return std::fopen(path.c_str(), mode);
}

}  // namespace quillon::sweep
