// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/agent_input.h"

#include "common/diagnostics.h"

namespace quillon {

// Opens and measures an agent's input, and opens a run's outputs, all through the run's RunFiles.
// Failures become fatal_error, which prints the line and throws RunFailure, so callers have no
// error code to test. The exception is an output that cannot be opened: that stream comes back
// null.
std::FILE* open_agent_input(RunFiles& files, const char* module, const std::string& path,
                            std::size_t buffer_bytes) {
  std::FILE* input = files.open_input(path, "rb", buffer_bytes);
  if (input == nullptr) fatal_error("!!error in module %s: couldn't open file %s \n", module, path);
  return input;
}

std::int64_t agent_input_size(const RunFiles& files, std::FILE* input, const char* module,
                              const std::string& path, std::string_view no_size_error) {
  const InputSize size = files.input_size(input);
  if (size.status == InputSize::Status::kNotSeekable) {
    fatal_error("!!error in module %s: can't fseek to end of file %s\n", module, path);
  }
  // The case above has its own wording; any other status but kKnown ends here, so bytes is
  // returned only when it is known.
  if (size.status != InputSize::Status::kKnown) fatal_error(no_size_error, module, path);
  return size.bytes;
}

std::FILE* open_run_output(RunFiles& files, const char* module, RunOutput output,
                           const std::string& path, const char* mode, std::size_t buffer_bytes) {
  const OpenedOutput opened = files.open_output(output, path, mode, buffer_bytes);
  if (opened.is_input) {
    fatal_error("!!error in module %s: file %s is an input of this run and cannot be written\n",
                module, path);
  }
  return opened.file;
}

}  // namespace quillon
