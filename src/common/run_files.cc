#include "common/run_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/diagnostics.h"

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
  inputs_.push_back({status.st_dev, status.st_ino});
  return file;
}

std::FILE* RunFiles::open_output(std::string_view module_name, const std::string& path,
                                 const char* mode, std::size_t buffer_bytes) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    for (const FileIdentity& input : inputs_) {
      if (input.device == status.st_dev && input.inode == status.st_ino) {
        fatal_error("!!error in module %s: file %s is an input of this run and cannot be written\n",
                    module_name, path);
      }
    }
  }
  std::FILE* file = std::fopen(path.c_str(), mode);
  set_buffer(file, buffer_bytes);
  return file;
}

void append_to_summary_file(std::string_view module_name, const std::string& text) {
  static const std::string kSummaryPath = "data.txt";
  std::FILE* summary = std::fopen(kSummaryPath.c_str(), "a");
  if (summary == nullptr) {
    report_error("!!error in module %s: couldn't open file %s for appending\n", module_name,
                 kSummaryPath);
    return;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), summary) == text.size();
  if (std::fclose(summary) != 0 || !written) {
    report_error("!!error in module %s: couldn't write to file %s\n", module_name, kSummaryPath);
  }
}

std::int64_t measure_input_bytes(std::FILE* input, std::string_view module_name,
                                 const std::string& path, std::string_view measure) {
  if (std::fseek(input, 0, SEEK_END) != 0) {
    fatal_error("!!error in module %s: can't fseek to end of file %s\n", module_name, path);
  }
  const long size_bytes = std::ftell(input);
  if (size_bytes < 0) {
    fatal_error("!!error in module %s: can't get %s of file %s\n", module_name, measure, path);
  }
  return size_bytes;
}

}  // namespace quillon
