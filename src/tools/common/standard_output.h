// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output that remembers why a write to it failed.
//
// A C stream keeps only an error flag: by the time a program flushes or
// checks it, errno says something else (often "Success"). run_program makes
// stdout a stream over descriptor 1 that notes the error of the first write
// that fails (EPIPE, ENOSPC, EIO), so that the message can name it. Every
// byte goes out as before, in the same order and with the same buffering.
#ifndef QUILLON_TOOLS_COMMON_STANDARD_OUTPUT_H_
#define QUILLON_TOOLS_COMMON_STANDARD_OUTPUT_H_

#include <string>

namespace quillon::tools {

// Replaces stdout by the watching stream (once; later calls do nothing).
void watch_standard_output();

// Why writing standard output failed: the error of the first failed write,
// else `fallback_errno`'s, else an unknown error; as strerror says it.
std::string standard_output_failure(int fallback_errno);

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_STANDARD_OUTPUT_H_
