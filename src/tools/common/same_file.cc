// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/same_file.h"

#include <unistd.h>

#include "quillon/same_file.h"

namespace quillon::tools {

namespace {

// Refuses a set of names in which an output is also an input or another output. check_outputs
// passes each non-empty output through check_output_is_no_input, then compares the outputs with
// one another; both build their NamedFile objects here. The flag decides which descriptor "-"
// stands for.
NamedFile named(const std::string& name, bool as_output) {
  if (name == "-") {
    return as_output ? NamedFile::of_descriptor("standard output", STDOUT_FILENO)
                     : NamedFile::of_descriptor("standard input", STDIN_FILENO);
  }
  return NamedFile(name);
}

}  // namespace

bool check_output_is_no_input(const std::string& output, const std::vector<std::string>& inputs,
                              std::string* error) {
  NamedFile written = named(output, true);
  // Decided before any input is compared, so "-" on both sides passes when standard output is a
  // terminal.
  if (written.is_character_device()) return true;
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    NamedFile read = named(input, false);
    if (read.status() == nullptr || !written.same_file_as(read)) continue;
    *error = "the output " + written.name() + " is the input " + read.name() +
             " (the same file): write the output to another name";
    return false;
  }
  return true;
}

bool check_outputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                   std::string* error) {
  std::vector<NamedFile> written;
  for (const std::string& output : outputs) {
    if (output.empty()) continue;
    // A clash with an input is thus reported ahead of any clash between two outputs.
    if (!check_output_is_no_input(output, inputs, error)) return false;
    written.push_back(named(output, true));
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Starting at i + 1 takes each pair once and no output against itself: three outputs give 0-1,
    // 0-2 and 1-2.
    for (std::size_t j = i + 1; j < written.size(); ++j) {
      if (written[i].same_file_as(written[j]) && !written[i].is_character_device()) {
        *error = "the outputs " + written[i].name() + " and " + written[j].name() +
                 " are the same file: give each output its own name";
        return false;
      }
    }
  }
  return true;
}

}  // namespace quillon::tools
