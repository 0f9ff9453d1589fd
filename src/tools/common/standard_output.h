// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output that remembers why a write to it failed.
//
// A C stream keeps only an error flag: by the time a program flushes or
// checks it, errno says something else (often "Success"). run_program makes
// stdout a stream over descriptor 1 that notes the error of the first write
// that fails (EPIPE, ENOSPC, EIO), so that the message can name it. Every
// byte goes out as before, in the same order and with the same buffering.
// An output file's stream (atomic_output_file.h) writes the same way.
#ifndef QUILLON_TOOLS_COMMON_STANDARD_OUTPUT_H_
#define QUILLON_TOOLS_COMMON_STANDARD_OUTPUT_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace quillon::tools {

// The descriptor a stream writes to, with the error of its first failed
// write or close.
struct OutputSink {
  int fd = -1;
  int error = 0;  // errno of the first failed write or close; 0: none
};

// A stream's write function (fopencookie) over the OutputSink `cookie`:
// writes all of `data`, again after an interrupted call. A call that fails
// or writes nothing ends it, its errno (EIO for nothing written) kept in the
// sink unless an earlier one is; returns the bytes written, -1 for none.
ssize_t write_output_sink(void* cookie, const char* data, std::size_t size_bytes);

// Replaces stdout by the watching stream (once; later calls do nothing).
void watch_standard_output();

// Flushes stdout. When any of it could not be written, returns "cannot write
// standard output: " and why: the error of the first failed write, else the
// flush's, else an unknown error; as strerror says it.
std::optional<std::string> flush_standard_output();

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_STANDARD_OUTPUT_H_
