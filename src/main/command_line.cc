// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/command_line.h"

#include <string_view>

#include "common/parameter_scanner.h"
#include "version/version.h"

namespace quillon {

// Turns the program's words into a CommandLine and lays its file names over those of the parameter
// file. Start position values stay in CommandLine, since apply_name_overrides copies names alone.
// informational_text reads argv by itself and has to be asked first: --help alone makes two words,
// which parse_command_line accepts as a parameter file's name.
const char kUsageText[] =
    "Usage: quillon <ParameterFile> [options]\n"
    "  options\n"
    "\t-p <pos_err> : starting position of error in errfile\n"
    "\t-e <errfile> : error pattern file\n"
    "\t-i <infile>  : input RTP file\n"
    "\t-o <outfile> : output RTP file\n";

bool parse_command_line(int argc, const char* const* argv, CommandLine* command_line) {
  // The program's name, the parameter file and whole pairs make an even count: 2, 4, 6. Zero is
  // even too, so the second test keeps argv[1] from being read then.
  if (argc % 2 != 0 || argc < 2) return false;
  command_line->parameter_path = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const char* option = argv[i];
    const char* value = argv[i + 1];  // belongs to its option word in every case
    if (option[0] != '-') continue;
    switch (option[1]) {  // only the second character decides
      case 'e':
        command_line->errfile = value;
        break;
      case 'i':
        command_line->infile = value;
        break;
      case 'o':
        command_line->outfile = value;
        break;
      case 'p':
        command_line->pos_err = parse_leading_int64(value);
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<std::string> informational_text(int argc, const char* const* argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  if (word == "--help") return kUsageText;
  if (word == "--version") return version_text("quillon");
  return std::nullopt;
}

void apply_name_overrides(const CommandLine& command_line, RunParameters* parameters) {
  if (!command_line.errfile.empty()) parameters->loss_generator.pattern_path = command_line.errfile;
  if (!command_line.infile.empty()) parameters->packet_data_agent.input_path = command_line.infile;
  if (!command_line.outfile.empty()) parameters->packet_data_agent.output_path = command_line.outfile;
}

}  // namespace quillon
