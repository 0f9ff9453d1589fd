// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of quillon-pattern, one file each (generate_command.cc,
// info_command.cc, fit_command.cc, convert_command.cc): each adds its
// subcommand, its options and their help to the command line, and returns
// what runs it (tools/common/cli.h). The helpers below are shared by them.
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_COMMANDS_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/cli_app.h"
#include "tools/common/pattern_limits.h"
#include "tools/pattern/pattern_analysis.h"

namespace quillon::pattern {

tools::Command add_generate_command(CLI::App& app);
tools::Command add_info_command(CLI::App& app);
tools::Command add_fit_command(CLI::App& app);
tools::Command add_convert_command(CLI::App& app);

inline constexpr std::uint64_t kDefaultSeed = 1;

// The values of --bit-order: "msb-first" and "lsb-first".
const std::vector<std::string>& bit_order_names();
BitOrder parse_bit_order(const std::string& name);

// A seed is a decimal number from 0 to 2^64 - 1, with no sign. On failure
// returns nothing and sets *error.
std::optional<std::uint64_t> parse_seed(const std::string& text, std::string* error);

inline bool is_unit_interval(double value) { return value >= 0.0 && value <= 1.0; }

// The options that info and fit share: the pattern file to read (the required
// FILE, '-' for standard input) and --bit-order.
void add_pattern_file_argument(CLI::App* command, std::string* path);
void add_bit_order_option(CLI::App* command, std::string* bit_order);

// Prints a command's report on standard output and returns the status that
// finish_stdout() gives.
int print_report(const std::string& report);

}  // namespace quillon::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_COMMANDS_H_
