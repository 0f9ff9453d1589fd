#include "common/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/diagnostics.h"
#include "common/text_format.h"
#include "common/same_file.h"

namespace quillon {

void RunFiles::set_buffer(std::FILE* file, std::size_t buffer_bytes) {
  if (file == nullptr || buffer_bytes == 0) return;
  buffers_.push_back(std::make_unique_for_overwrite<char[]>(buffer_bytes));
  std::setvbuf(file, buffers_.back().get(), _IOFBF, buffer_bytes);
}

std::FILE* RunFiles::open_input(const std::string& path, const char* mode,
                                std::size_t buffer_bytes) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return nullptr;
  struct stat status;
  if (::fstat(::fileno(file), &status) != 0) {
    std::fclose(file);
    return nullptr;
  }
  // A directory opens like a file but has no contents to read: its seek
  // answers a bogus size and every read fails. It cannot be opened as an input.
  if (S_ISDIR(status.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  set_buffer(file, buffer_bytes);
  inputs_.push_back({status.st_dev, status.st_ino, file,
                     S_ISREG(status.st_mode) ? static_cast<std::int64_t>(status.st_size) : -1});
  return file;
}

std::FILE* RunFiles::open_output(std::string_view module_name, const std::string& path,
                                 const char* mode, std::size_t buffer_bytes) {
  struct stat status;
  std::FILE* file = nullptr;
  if (::stat(path.c_str(), &status) == 0) {
    for (const RecordedInput& input : inputs_) {
      if (same_identity(status, input.device, input.inode)) {
        fatal_error("!!error in module %s: file %s is an input of this run and cannot be written\n",
                    module_name, path);
      }
    }
  } else if (errno == ENOENT) {
    file = open_diverted(path, mode);
  }
  if (file == nullptr) file = std::fopen(path.c_str(), mode);
  set_buffer(file, buffer_bytes);
  return file;
}

void RunFiles::divert_new_output(const std::string& path, int fd, bool* diverted) {
  diversions_.push_back({path, fd, diverted});
}

std::FILE* RunFiles::open_diverted(const std::string& path, const char* mode) {
  for (const Diversion& diversion : diversions_) {
    if (diversion.path != path) continue;
    // A name that ends in '/' or has no directory opens no new file.
    if (path.empty() || path.back() == '/') return nullptr;
    const std::size_t slash = path.rfind('/');
    struct stat status;
    if (slash != std::string::npos &&
        (::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &status) != 0 || !S_ISDIR(status.st_mode))) {
      return nullptr;
    }
    std::FILE* file = nullptr;
    if (diversion.fd < 0) {
      file = open_discarding_stream();
    } else if (const int copy = ::fcntl(diversion.fd, F_DUPFD_CLOEXEC, 0); copy >= 0) {
      file = ::fdopen(copy, mode);
      if (file == nullptr) ::close(copy);
    }
    if (file != nullptr) *diversion.diverted = true;
    return file;
  }
  return nullptr;
}

std::int64_t RunFiles::regular_input_bytes(std::FILE* input) const {
  // The latest record first: an earlier stream closed since may have had the same address.
  for (auto record = inputs_.rbegin(); record != inputs_.rend(); ++record) {
    if (record->file == input) return record->regular_bytes;
  }
  return -1;
}

bool RunFiles::read_small_input(std::FILE* input, std::size_t limit_bytes, std::string* text) const {
  const std::int64_t size_bytes = regular_input_bytes(input);
  if (size_bytes < 0 || static_cast<std::uint64_t>(size_bytes) > limit_bytes) return false;
  // pread leaves the descriptor's offset, which the stream shares, where it is.
  // One byte more than the size is asked for: a regular file that gives
  // fewer bytes than asked has ended (one grown since is read on).
  text->resize(static_cast<std::size_t>(size_bytes) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == text->size()) {
      if (got > limit_bytes) return false;
      text->resize(got + limit_bytes);
    }
    const std::size_t asked = text->size() - got;
    const ssize_t n = ::pread(::fileno(input), text->data() + got, asked, static_cast<off_t>(got));
    if (n < 0) return false;
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked) break;
  }
  if (got > limit_bytes) return false;
  text->resize(got);
  return true;
}

std::int64_t RunFiles::input_bytes(std::FILE* input, std::string_view module_name, const std::string& path,
                                   std::string_view measure) const {
  // Seeking a regular file to its end finds the size that fstat gives (the C
  // library takes it from there) and cannot fail; it would only cost system calls.
  if (const std::int64_t size_bytes = regular_input_bytes(input); size_bytes >= 0) return size_bytes;
  if (std::fseek(input, 0, SEEK_END) != 0) {
    fatal_error("!!error in module %s: can't fseek to end of file %s\n", module_name, path);
  }
  const long size_bytes = std::ftell(input);
  if (size_bytes < 0) {
    fatal_error("!!error in module %s: can't get %s of file %s\n", module_name, measure, path);
  }
  std::fseek(input, 0, SEEK_SET);  // a failure shows when the input is read
  return size_bytes;
}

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
  if (!written) report_error("!!error in module %s: couldn't write to file %s\n", module_name, kSummaryPath);
}

}  // namespace quillon
