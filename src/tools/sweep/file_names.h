// File names as the sweep hands them to runs: canonical absolute names, and
// quoting for a POSIX shell.
#ifndef QUILLON_TOOLS_SWEEP_FILE_NAMES_H_
#define QUILLON_TOOLS_SWEEP_FILE_NAMES_H_

#include <cstddef>
#include <string>

namespace quillon::sweep {

// The canonical absolute name of an existing file or directory (symbolic links
// resolved). Returns false with *error naming the file when it does not exist.
bool canonical_path(const std::string& path, std::string* canonical, std::string* error);

// Everything after the last '/', or the whole name.
std::string base_name(const std::string& path);

// The text as one word for a POSIX shell, in single quotes where needed.
std::string shell_quote(const std::string& text);

// Reads the whole file into *text. Returns false when it cannot be read.
bool read_file(const std::string& path, std::string* text);

// Creates the directory and its missing parents (like mkdir -p). Returns false
// with *error set on failure.
bool make_directories(const std::string& path, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_FILE_NAMES_H_
