// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a whole input file into memory; "-" reads standard input.
#ifndef QUILLON_TOOLS_VIDEO_FILE_BYTES_H_
#define QUILLON_TOOLS_VIDEO_FILE_BYTES_H_

#include <string>
#include <vector>

namespace quillon::video {

// Appends the bytes of `path` to *bytes. Fails with *error naming the file.
bool read_file_bytes(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);

// The name of `path` in messages: "standard input" for "-".
inline std::string input_name(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_FILE_BYTES_H_
