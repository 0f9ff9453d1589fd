// The command line of quillon-pattern: parses the arguments, runs one
// subcommand and returns the exit status (0 success, 1 bad input or a failed
// file operation, 2 a command line that does not parse). Results go to
// standard output, notes and errors to standard error.
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_TOOL_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_TOOL_H_

namespace quillon::tools::pattern {

int run_pattern_tool(int argc, char** argv);

}  // namespace quillon::tools::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_TOOL_H_
