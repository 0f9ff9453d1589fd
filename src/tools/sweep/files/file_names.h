// SPDX-License-Identifier: GPL-3.0-or-later
// Files as the sweep handles them: canonical absolute names, whole files read
// and written, directories made.
#ifndef QUILLON_TOOLS_SWEEP_FILES_FILE_NAMES_H_
#define QUILLON_TOOLS_SWEEP_FILES_FILE_NAMES_H_

#include <cstddef>
#include <string>

namespace quillon::sweep {

// The canonical absolute name of an existing file or directory (symbolic links
// resolved). Returns false with *error naming the file when it does not exist.
bool canonical_path(const std::string& path, std::string* canonical, std::string* error);

// Everything after the last '/', or the whole name.
std::string base_name(const std::string& path);

// Writes the text as the whole of the file, through the shared safe output
// file (tools/common/atomic_output_file.h: "-" is standard output). False
// with *error.
bool write_output_file(const std::string& path, const std::string& text, std::string* error);

// Writes a small text as a new file in a directory of the sweep's own, with
// one open and one write: no temporary file, no rename. A process that ends
// in between leaves the file empty (a text of less than a page goes in one
// write, whole or not at all), so a reader that needs the whole text sees it
// whole or finds it empty. A failed write removes the file. False with *error.
bool write_small_file(const std::string& path, const std::string& text, std::string* error);

// Reads the whole file into *text. Returns false when it cannot be read.
bool read_file(const std::string& path, std::string* text);

// Creates the directory and its missing parents (like mkdir -p). Returns false
// with *error set on failure.
bool make_directories(const std::string& path, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_FILES_FILE_NAMES_H_
