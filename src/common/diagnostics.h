// SPDX-License-Identifier: GPL-3.0-or-later
// Log lines, error lines and the one way a run fails.
//
// Log lines go to the log report; error lines go to standard error and start
// "!!error in module <name>: ". Callers pass the line's whole format, module
// name included, so that every message stands in the code as it is printed.
#ifndef QUILLON_COMMON_DIAGNOSTICS_H_
#define QUILLON_COMMON_DIAGNOSTICS_H_

#include <cstdio>
#include <string_view>

#include "common/text_format.h"

namespace quillon {

// What a fatal error throws once its line is written. Only run_simulation
// catches it: it flushes every open stream and returns status -1, so that
// everything written so far (log lines, delivered packets) stays on disk while
// no statistics are written and nothing is appended to "data.txt".
struct RunFailure {};

// Writes one line to the log report. The format is parsed when compiled:
// some lines are written for every frame.
template <typename... Args>
void log_line(std::FILE* log, const ParsedFormat& format, const Args&... args) {
  print_parsed_to(log, format, args...);
}

// Writes an error line that does not end the run.
template <typename... Args>
void report_error(std::string_view format_string, const Args&... args) {
  print_to(stderr, format_string, args...);
}

// Writes an error line and ends the run: throws RunFailure.
template <typename... Args>
[[noreturn]] void fatal_error(std::string_view format_string, const Args&... args) {
  print_to(stderr, format_string, args...);
  throw RunFailure{};
}

}  // namespace quillon

#endif  // QUILLON_COMMON_DIAGNOSTICS_H_
