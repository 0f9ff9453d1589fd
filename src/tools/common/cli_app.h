// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of a companion program with CLI11: the app's common set-up,
// parsing with the conventions' usage errors, and the subcommand that runs
// (see cli.h for the conventions and a program's main).
#ifndef QUILLON_TOOLS_COMMON_CLI_APP_H_
#define QUILLON_TOOLS_COMMON_CLI_APP_H_

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <vector>

#include "tools/common/cli.h"

namespace quillon::tools {

// Gives `app` the program's name, --version (version_text(), whose first
// line is "NAME VERSION") and, when `one_command` is set, the rule that
// exactly one subcommand is given.
void set_up_app(CLI::App& app, bool one_command = true);

// Parses the command line. Returns nothing when the command is to run; else
// the status to exit with: kExitSuccess after --help or --version (printed on
// standard output), kExitUsage after the error line of a command line that
// does not parse.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv);

// One subcommand and what runs it once the command line has parsed; the
// function holds (shares) the options the subcommand's parsing fills in.
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

// True when the command line gave `option`.
inline bool given(const CLI::Option* option) { return option->count() > 0; }

// Runs the command that the command line chose and returns its status.
// REQUIRES: parse_command_line succeeded (returned nothing).
int run_chosen(const std::vector<Command>& commands);

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_CLI_APP_H_
