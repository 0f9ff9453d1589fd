// SPDX-License-Identifier: GPL-3.0-or-later
// The conventions every companion program follows (quillon-pattern,
// quillon-stream, quillon-sweep, quillon-video), in one place:
//
// - Exit status: kExitSuccess (0) success; kExitFailure (1) bad input or a
//   failed file operation; kExitUsage (2) a command line that does not parse.
//   A program may add statuses of its own above 2 for outcomes that are
//   neither (say so in its --help).
// - Messages on standard error, one line each, begin with the program's name:
//     "NAME: error: MESSAGE"    fail()  - the command failed
//     "NAME: warning: MESSAGE"  warn()  - it went on, but something was off
//     "NAME: MESSAGE"           note()  - what it did (progress, choices)
//   A command line that does not parse gives one error line that names the
//   first unknown option (or argument) when there is one, then "(see NAME
//   [COMMAND] --help)". Results go to standard output, nothing else does.
//
// A program's main is one call:
//
//   int main(int argc, char** argv) {
//     return quillon::tools::run_program("quillon-x", argc, argv, run_x);
//   }
//   int run_x(int argc, char** argv) {
//     CLI::App app{"What quillon-x does."};
//     quillon::tools::set_up_app(app);            // name, --version, one command
//     std::vector<quillon::tools::Command> commands{add_info(app), ...};
//     if (const auto status = quillon::tools::parse_command_line(app, argc, argv)) return *status;
//     return quillon::tools::run_chosen(commands);
//   }
//   quillon::tools::Command add_info(CLI::App& app) {   // one per subcommand
//     auto options = std::make_shared<InfoOptions>();
//     CLI::App* info = app.add_subcommand("info", "...");
//     info->add_option("FILE", options->path, "...")->required();
//     return {info, [options] { return info_command(*options); }};
//   }
//   int info_command(const InfoOptions& options) {
//     if (problem) return quillon::tools::fail("cannot open " + path + ": " + reason);
//     ...
//     return quillon::tools::finish_stdout();
//   }
//
// The command-line parts, which need CLI11, are in cli_app.h; this header
// leaves CLI11 out, so that the files that only write messages (and the thin
// mains) do not compile it. Linking quillon_tools_common brings CLI11 with
// it: no program declares it again.
#ifndef QUILLON_TOOLS_COMMON_CLI_H_
#define QUILLON_TOOLS_COMMON_CLI_H_

#include <string>
#include <string_view>

namespace quillon::tools {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // bad input, or a file operation that failed
inline constexpr int kExitUsage = 2;    // a command line that does not parse

// Sets the name that begins every message (run_program does it); set once,
// before the first message, and never changed after.
void set_program_name(std::string_view name);
const std::string& program_name();

// Writes "NAME: error: MESSAGE" and returns kExitFailure, so that a command
// can `return fail(...)`. Standard output is flushed first, so that what was
// printed before the error is kept and comes first.
int fail(std::string_view message);
// Writes "NAME: warning: MESSAGE".
void warn(std::string_view message);
// Writes "NAME: MESSAGE".
void note(std::string_view message);

// The word as the shell reads it back: unchanged when it holds only
// characters the shell leaves alone, otherwise in single quotes.
std::string shell_quote(std::string_view word);

// Flushes standard output; a result that could not be written in full is a
// failure (fail() says why). Returns kExitSuccess or kExitFailure.
int finish_stdout();

// Sets the program name and runs `body`; an exception that escapes it
// becomes an error line and kExitFailure ("out of memory" for bad_alloc).
int run_program(std::string_view name, int argc, char** argv, int (*body)(int, char**));

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_CLI_H_
