// The check that a command never writes over one of its own inputs: an output
// that is the same file as an input (same device and inode, whatever path or
// link leads to it; "-" is standard output or input) is refused before
// anything is written. A character device (a terminal, a null device) may be
// both: reading and writing it destroys nothing.
#ifndef QUILLON_TOOLS_COMMON_SAME_FILE_H_
#define QUILLON_TOOLS_COMMON_SAME_FILE_H_

#include <string>
#include <vector>

namespace quillon::tools {

// Returns false, with *error naming both, when `output` is one of `inputs`.
// Names that do not exist (yet) are no input's.
bool check_output_is_no_input(const std::string& output, const std::vector<std::string>& inputs,
                              std::string* error);

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_SAME_FILE_H_
