// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/atomic_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "tools/common/standard_output.h"

namespace quillon::tools {

namespace {
constexpr std::size_t kBufferBytes = 1 << 20;
constexpr int kMostLinksFollowed = 40;  // as the kernel's own limit

std::string describe(const std::string& what, const std::string& path, int reason = errno) {
  return what + " " + path + ": " + std::strerror(reason != 0 ? reason : EIO);
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows `path` through symbolic links to the name they finally lead to,
// which need not exist yet (a dangling link names the file to create).
// Returns false with errno set on a loop or an unreadable link.
bool follow_links(const std::string& path, std::string* final_path) {
  std::string current = path;
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *final_path = current;
      return true;
    }
    std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return false;
    const std::string next(target.data(), static_cast<std::size_t>(length));
    current = next.starts_with('/') ? next : directory_of(current) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

// The stream of a file closes through this (and writes through
// write_output_sink), so that the error of a failed write or close is kept
// until commit() reports it.
int close_sink(void* cookie) {
  auto* sink = static_cast<OutputSink*>(cookie);
  if (::close(sink->fd) == 0) return 0;
  if (sink->error == 0) sink->error = errno;
  return -1;
}
}  // namespace

AtomicOutputFile::AtomicOutputFile() = default;
AtomicOutputFile::~AtomicOutputFile() { discard(); }

bool AtomicOutputFile::open(const std::string& target_path, std::string* error) {
  discard();
  target_path_ = target_path;
  if (target_path == "-") {
    kind_ = Kind::kStandardOutput;
    stream_ = stdout;
    return true;
  }
  if (!follow_links(target_path, &final_path_)) {
    *error = describe("cannot follow the link", target_path);
    return false;
  }
  struct stat existing;
  if (::stat(final_path_.c_str(), &existing) != 0) {
    return open_temporary(final_path_, nullptr, error);  // a new name, or one that fails below
  }
  if (S_ISDIR(existing.st_mode)) {
    *error = "cannot write " + target_path + ": it is a directory";
    return false;
  }
  if (S_ISSOCK(existing.st_mode)) {
    *error = "cannot write " + target_path + ": it is a socket; give a file, a FIFO or - (standard output)";
    return false;
  }
  if (::access(final_path_.c_str(), W_OK) != 0) {
    *error = describe("cannot write", target_path);
    return false;
  }
  if (S_ISREG(existing.st_mode) && existing.st_nlink > 1) {
    return open_in_place(final_path_, O_TRUNC, error);
  }
  if (S_ISREG(existing.st_mode)) return open_temporary(final_path_, &existing, error);
  return open_in_place(target_path_, 0, error);
}

int AtomicOutputFile::descriptor() const {
  if (kind_ == Kind::kStandardOutput) return STDOUT_FILENO;
  return sink_ != nullptr ? sink_->fd : -1;
}

bool AtomicOutputFile::open_stream(int fd, std::string* error) {
  sink_ = std::make_unique<OutputSink>();
  sink_->fd = fd;
  cookie_io_functions_t functions{};
  functions.write = write_output_sink;
  functions.close = close_sink;
  stream_ = ::fopencookie(sink_.get(), "wb", functions);
  if (stream_ == nullptr) {
    *error = describe("cannot open", target_path_);
    ::close(fd);
    return false;
  }
  std::setvbuf(stream_, nullptr, _IOFBF, kBufferBytes);
  return true;
}

bool AtomicOutputFile::open_temporary(const std::string& final_path, const struct stat* existing,
                                      std::string* error) {
  // A short name of its own beside the file, which fits any directory.
  temporary_path_ = directory_of(final_path) + "/.quillon-XXXXXX";
  const int fd = ::mkstemp(temporary_path_.data());
  if (fd < 0) {
    *error = describe("cannot create a temporary file for", target_path_);
    temporary_path_.clear();
    return false;
  }
  kind_ = Kind::kTemporary;
  if (existing != nullptr) {
    // The file that the rename replaces keeps its mode, and its owner where
    // the process may give it (a failure there leaves the file ours).
    ::fchmod(fd, existing->st_mode & 07777);
    if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
      if (::fchown(fd, existing->st_uid, existing->st_gid) == 0) {
        ::fchmod(fd, existing->st_mode & 07777);  // chown clears set-id bits
      }
    }
  } else {
    // mkstemp creates the file for its owner only; give it the mode that an
    // ordinary create would: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (!open_stream(fd, error)) {
    discard();
    return false;
  }
  return true;
}

bool AtomicOutputFile::open_in_place(const std::string& path, int flags, std::string* error) {
  // A device or FIFO, through the name given; a hard-linked file emptied.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0) {
    *error = describe("cannot open", target_path_);
    return false;
  }
  if (!open_stream(fd, error)) return false;
  kind_ = Kind::kInPlace;
  return true;
}

bool AtomicOutputFile::commit(std::string* error) {
  if (stream_ == nullptr) {
    *error = "no open output file for " + target_path_;
    return false;
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (kind_ == Kind::kStandardOutput) {
    kind_ = Kind::kNone;
    if (std::optional<std::string> failure = flush_standard_output()) {
      *error = std::move(*failure);
      return false;
    }
    return true;
  }
  errno = 0;
  const bool flushed = std::fflush(stream) == 0;
  const int flush_error = errno;
  const bool written = flushed && std::ferror(stream) == 0;
  const bool closed = std::fclose(stream) == 0;
  if (!written || !closed) {
    *error = describe("cannot write", target_path_, sink_->error != 0 ? sink_->error : flush_error);
    discard();
    return false;
  }
  if (kind_ == Kind::kTemporary && std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
    *error = describe("cannot rename the temporary file to", target_path_);
    discard();
    return false;
  }
  temporary_path_.clear();
  kind_ = Kind::kNone;
  return true;
}

void AtomicOutputFile::discard() {
  if (stream_ != nullptr && kind_ != Kind::kStandardOutput) std::fclose(stream_);
  if (kind_ == Kind::kStandardOutput) std::fflush(stdout);
  stream_ = nullptr;
  if (!temporary_path_.empty()) {
    std::remove(temporary_path_.c_str());
    temporary_path_.clear();
  }
  kind_ = Kind::kNone;
}

}  // namespace quillon::tools
