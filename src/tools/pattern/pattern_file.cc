#include "tools/pattern/pattern_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillon::tools::pattern {

bool read_pattern_file(const std::string& path, std::vector<unsigned char>* bytes,
                       std::string* error) {
  bytes->clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *error = "cannot read " + path + " (is it a directory?)";
    return false;
  }
  if (bytes->empty()) {
    *error = path + " is empty: a pattern needs at least one byte";
    return false;
  }
  return true;
}

}  // namespace quillon::tools::pattern
