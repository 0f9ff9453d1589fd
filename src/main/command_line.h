// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: quillon <ParameterFile> [options], options -e, -i, -o and
// -p, each followed by its value word.
#ifndef QUILLON_MAIN_COMMAND_LINE_H_
#define QUILLON_MAIN_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "common/parameter_file.h"

namespace quillon {

struct CommandLine {
  std::string parameter_path;  // the first word after the program's name
  std::string errfile;         // -e: error pattern file; empty means none
  std::string infile;          // -i: input RTP stream file; empty means none
  std::string outfile;         // -o: output RTP stream file; empty means none
  std::int64_t pos_err = -1;   // -p: start position in the pattern; -1 means none
};

// Takes argv[0..argc). Returns false when the word count (program name
// included) is odd or there is no parameter file; the caller then shows the
// usage text. Option pairs whose word does not start with '-' or whose second
// character is not one of e, i, o, p are skipped without a message; a later
// pair overrides an earlier one of the same letter.
bool parse_command_line(int argc, const char* const* argv, CommandLine* command_line);

// Puts the -e, -i and -o names, where given, in place of the names that the
// parameter file gives.
void apply_name_overrides(const CommandLine& command_line, RunParameters* parameters);

// What `quillon --help` and `quillon --version` print on standard output:
// the usage text, or version_text("quillon") (version/version.h). Only the
// option as the one argument counts; a parameter file really named so is
// given as ./--help. Nothing for every other command line.
std::optional<std::string> informational_text(int argc, const char* const* argv);

// The usage text, six lines.
extern const char kUsageText[];

}  // namespace quillon

#endif  // QUILLON_MAIN_COMMAND_LINE_H_
