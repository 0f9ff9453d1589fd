// SPDX-License-Identifier: GPL-3.0-or-later
// The check that a command never writes over one of its own inputs, nor one
// output over another, by the one rule of common/same_file.h ("-" is
// standard output or input). A character device (a terminal, a null device)
// may be both: reading and writing it destroys nothing.
#ifndef QUILLON_TOOLS_COMMON_SAME_FILE_H_
#define QUILLON_TOOLS_COMMON_SAME_FILE_H_

#include <string>
#include <vector>

namespace quillon::tools {

// Returns false, with *error naming both, when `output` is one of `inputs`.
// Inputs that are not there are left out: reading them fails on its own.
bool check_output_is_no_input(const std::string& output, const std::vector<std::string>& inputs,
                              std::string* error);

// Returns false, with *error naming the first such pair, when an output is
// one of `inputs` or two outputs are one file. Empty names are left out.
bool check_outputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                   std::string* error);

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_SAME_FILE_H_
