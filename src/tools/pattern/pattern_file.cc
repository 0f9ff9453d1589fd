// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/input_file.h"

namespace quillon::pattern {

bool read_pattern_file(const std::string& path, std::vector<unsigned char>* bytes,
                       std::string* error) {
  bytes->clear();
  tools::InputFile input;
  if (!input.open(path, error)) return false;
  std::FILE* file = input.stream();
  unsigned char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  if (std::ferror(file) != 0) {
    *error = "cannot read " + path + " (is it a directory?)";
    return false;
  }
  if (bytes->empty()) {
    *error = path + " is empty: a pattern needs at least one byte";
    return false;
  }
  return true;
}

}  // namespace quillon::pattern
