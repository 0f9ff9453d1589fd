// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_file.h"

#include "tools/common/input_file.h"

namespace quillon::pattern {

// Loads the file through the shared reader, then rejects an empty result, so a caller that gets
// true holds at least one byte.
bool read_pattern_file(const std::string& path, std::vector<unsigned char>* bytes,
                       std::string* error) {
  if (!tools::read_whole_file(path, bytes, error)) return false;
  if (bytes->empty()) {
    *error = path + " is empty: a pattern needs at least one byte";
    return false;
  }
  return true;
}

}  // namespace quillon::pattern
