// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing a plot with gnuplot: the one way the companion programs start it.
#ifndef QUILLON_TOOLS_COMMON_GNUPLOT_H_
#define QUILLON_TOOLS_COMMON_GNUPLOT_H_

#include <cstdio>
#include <string>

namespace quillon::tools {

// Runs `gnuplot` (a program name searched on PATH) on `script`, which draws
// to gnuplot's standard output, and copies what it draws to `out`. Fails with
// *error when gnuplot cannot be run, fails or draws nothing.
bool run_gnuplot(const std::string& gnuplot, const std::string& script, std::FILE* out,
                 std::string* error);

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_GNUPLOT_H_
