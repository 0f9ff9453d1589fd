#include "common/run_files.h"

#include <sys/stat.h>

#include <vector>

#include "common/diagnostics.h"

namespace quillon {

namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
};

std::vector<FileIdentity>& recorded_inputs() {
  static std::vector<FileIdentity> inputs;
  return inputs;
}

void set_buffer(std::FILE* file, std::size_t buffer_bytes) {
  if (file != nullptr && buffer_bytes > 0) {
    std::setvbuf(file, nullptr, _IOFBF, buffer_bytes);
  }
}

}  // namespace

std::FILE* open_run_input(const std::string& path, const char* mode, std::size_t buffer_bytes) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return nullptr;
  set_buffer(file, buffer_bytes);
  struct stat status;
  if (::fstat(::fileno(file), &status) == 0) {
    recorded_inputs().push_back({status.st_dev, status.st_ino});
  }
  return file;
}

std::FILE* open_run_output(std::string_view module_name, const std::string& path,
                           const char* mode, std::size_t buffer_bytes) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    for (const FileIdentity& input : recorded_inputs()) {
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

}  // namespace quillon
