// SPDX-License-Identifier: GPL-3.0-or-later
// An agent's input file (the error pattern, the RTP input stream) opened and
// measured as its init does it, each failure ending the run with the error
// line of the agent named `module`. The one wording that differs between the
// agents, for a size that cannot be told, is the agent's to give. An output
// of the run (the log report, the statistics file, the output stream) is
// opened here too, ending the run when its name is one of the inputs.
#ifndef QUILLON_COMMON_AGENT_INPUT_H_
#define QUILLON_COMMON_AGENT_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/run_files.h"

namespace quillon {

// Opens `path` for binary reading through `files` (an input of the run), with
// a stream buffer of `buffer_bytes` (0: the library's). Ends the run when it
// cannot be opened. The stream is the caller's to close.
std::FILE* open_agent_input(RunFiles& files, const char* module, const std::string& path,
                            std::size_t buffer_bytes = 0);

// The size in bytes of `input`, just opened by open_agent_input. Ends the run
// when the input cannot seek to its end, or with `no_size_error` (a format
// taking the module and the path) when it did but cannot say where that is.
std::int64_t agent_input_size(const RunFiles& files, std::FILE* input, const char* module,
                              const std::string& path, std::string_view no_size_error);

// Opens `path` through `files` as the run's `output` with fopen's `mode` and
// a stream buffer of `buffer_bytes` (0: the library's). Ends the run with the
// error line of `module` when `path` names an input of the run; returns null
// when it cannot be opened, a failure whose wording is the caller's.
std::FILE* open_run_output(RunFiles& files, const char* module, RunOutput output,
                           const std::string& path, const char* mode, std::size_t buffer_bytes = 0);

}  // namespace quillon

#endif  // QUILLON_COMMON_AGENT_INPUT_H_
