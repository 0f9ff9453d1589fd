#include "tools/video/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillon::video {

bool read_file_bytes(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  const bool failed = std::ferror(file) != 0;
  if (failed) *error = "cannot read " + input_name(path) + ": " + std::strerror(errno);
  if (file != stdin) std::fclose(file);
  return !failed;
}

}  // namespace quillon::video
