// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-pattern convert: a pattern between its binary and other forms.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/atomic_output_file.h"
#include "tools/common/cli_app.h"
#include "tools/common/input_file.h"
#include "tools/common/same_file.h"
#include "tools/pattern/pattern_commands.h"
#include "tools/pattern/pattern_convert.h"

namespace quillon::pattern {

namespace {

// Adds the convert subcommand, which rewrites a pattern from one form to another. The parser fills
// a ConvertArgs, and run_convert turns its strings into ConvertOptions and streams the input to
// the output through convert_pattern. The output is committed only after the conversion succeeds,
// and a failure at an earlier step returns through tools::fail with the message that step left in
// error.
struct ConvertArgs {
  std::string input;
  std::string output;
  std::string from = "binary";
  std::string to = "binary";
  std::string bit_order = "msb-first";
  bool flip = false;
  // Signed, so that a negative value can be told apart and refused in run_convert before the cast
  // to unsigned.
  std::int64_t bits_per_line = 64;
};

// The names the parser accepts for --from and --to. A name added here needs its own line in
// parse_form too, or it would silently be taken as binary.
const std::vector<std::string> kFormNames{"binary", "text", "g192", "g192-bytes"};

// Relies on the parser having checked the name against kFormNames, so that what falls through to
// the last line can only be "binary".
PatternForm parse_form(const std::string& name) {
  if (name == "text") return PatternForm::kText;
  if (name == "g192") return PatternForm::kG192;
  if (name == "g192-bytes") return PatternForm::kG192Bytes;
  return PatternForm::kBinary;
}

int run_convert(const ConvertArgs& args) {
  if (args.bits_per_line < 0) return tools::fail("--bits-per-line must be 0 or more");
  ConvertOptions options;
  options.from = parse_form(args.from);
  options.to = parse_form(args.to);
  options.order = parse_bit_order(args.bit_order);
  options.flip = args.flip;
  options.bits_per_line = static_cast<std::uint64_t>(args.bits_per_line);

  std::string error;
  // Tested before either file is opened, so a command that names its input as its output ends
  // here.
  if (!tools::check_output_is_no_input(args.output, {args.input}, &error))
    return tools::fail(error);
  tools::InputFile in;
  if (!in.open(args.input, &error)) return tools::fail(error);
  tools::AtomicOutputFile output;
  if (!output.open(args.output, &error)) return tools::fail(error);
  if (!convert_pattern(in.stream(), tools::input_name(args.input), output.stream(), options,
                       &error)) {
    return tools::fail(error);  // the output's destructor removes the partial file
  }
  if (!output.commit(&error)) return tools::fail(error);
  return tools::kExitSuccess;
}

}  // namespace

tools::Command add_convert_command(CLI::App& app) {
  // The parser writes into these fields after this function has returned, and the command runs
  // later still. The callback's copy of the shared pointer keeps them alive until then.
  auto conv = std::make_shared<ConvertArgs>();
  CLI::App* convert = app.add_subcommand(
      "convert", "Convert a pattern between the binary form and the text or G.192 forms");
  convert->footer(
      "Forms other than binary hold one unit per channel bit, in channel order:\n"
      "  text        '1' erroneous, '0' correct; white space is ignored on reading.\n"
      "  g192        the headerless softbit format of the ITU-T G.191 error\n"
      "              insertion tools: a 16-bit little-endian word per bit, 0x0081\n"
      "              erroneous, 0x007F correct.\n"
      "  g192-bytes  its byte-oriented variant: a byte per bit, 0x81 or 0x7F.\n"
      "--bit-order says which bit of a binary byte is its first channel bit (default\n"
      "msb-first, as generate writes). --flip inverts every bit, for tools that mark\n"
      "correct bits with 1. A pattern holds a whole number of bytes: any other form\n"
      "must hold a multiple of 8 bits.");
  convert->add_option("INPUT", conv->input, "File to read ('-': standard input)")->required();
  convert->add_option("-o,--output", conv->output, "File to write ('-': standard output)")->required();
  convert->add_option("--from", conv->from, "Form of the input: binary (default), text, g192 or g192-bytes")
      ->check(CLI::IsMember(kFormNames));
  convert->add_option("--to", conv->to, "Form of the output: binary (default), text, g192 or g192-bytes")
      ->check(CLI::IsMember(kFormNames));
  convert->add_option("--bit-order", conv->bit_order, "msb-first (default) or lsb-first")
      ->check(CLI::IsMember(bit_order_names()));
  convert->add_flag("--flip", conv->flip, "Invert every bit");
  convert->add_option("--bits-per-line", conv->bits_per_line, "Text output: bits per line, 0 for one line (default 64)");
  return {convert, [conv] { return run_convert(*conv); }};
}

}  // namespace quillon::pattern
