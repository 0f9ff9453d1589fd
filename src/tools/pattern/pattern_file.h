// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a whole bit-error pattern file into memory, as the simulator does.
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_FILE_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_FILE_H_

#include <string>
#include <vector>

namespace quillon::pattern {

// Reads every byte of `path` ("-": standard input) into *bytes. A file that cannot be opened or read,
// or that is empty (the simulator refuses it too), gives false and a one-line
// reason in *error.
bool read_pattern_file(const std::string& path, std::vector<unsigned char>* bytes,
                       std::string* error);

}  // namespace quillon::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_FILE_H_
