// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

OpenedOutput RunFiles::open_output(RunOutput output, const std::string& path, const char* mode,
                                   std::size_t buffer_bytes) {
  struct stat status;
  bool name_is_free = false;
  if (::stat(path.c_str(), &status) == 0) {
    for (const RecordedInput& input : inputs_) {
      if (same_identity(status, input.device, input.inode)) return {nullptr, true};
    }
  } else {
    name_is_free = errno == ENOENT;
  }
  std::FILE* file = opener_->open(output, path, mode, name_is_free);
  set_buffer(file, buffer_bytes);
  return {file, false};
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

InputSize RunFiles::input_size(std::FILE* input) const {
  // Seeking a regular file to its end finds the size that fstat gives (the C
  // library takes it from there) and cannot fail; it would only cost system calls.
  if (const std::int64_t size_bytes = regular_input_bytes(input); size_bytes >= 0) {
    return {InputSize::Status::kKnown, size_bytes};
  }
  if (std::fseek(input, 0, SEEK_END) != 0) return {InputSize::Status::kNotSeekable, 0};
  const long size_bytes = std::ftell(input);
  if (size_bytes < 0) return {InputSize::Status::kNoPosition, 0};
  std::fseek(input, 0, SEEK_SET);  // a failure shows when the input is read
  return {InputSize::Status::kKnown, size_bytes};
}

}  // namespace quillon
