// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_tool.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "tools/common/cli_app.h"
#include "tools/pattern/pattern_commands.h"

namespace quillon::pattern {

// Returns the seed, or sets `*error` and gives no value; `*error` is left alone on success.
std::optional<std::uint64_t> parse_seed(const std::string& text, std::string* error) {
  std::uint64_t seed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, seed);
  // For an unsigned type from_chars takes no sign or leading space, so "-5" fails at once.
  // 18446744073709551616 fails as out of range, while "12x" parses as 12 and is caught by `stop`
  // falling short of the end.
  if (text.empty() || failure != std::errc() || stop != end) {
    *error = "--seed must be a whole number from 0 to 18446744073709551615, not '" + text + "'";
    return std::nullopt;
  }
  return seed;
}

const std::vector<std::string>& bit_order_names() {
  static const std::vector<std::string> names{"msb-first", "lsb-first"};
  return names;
}

// Any name but "lsb-first" means MSB first, so a misspelt name has to be stopped earlier, by the
// check in add_bit_order_option.
BitOrder parse_bit_order(const std::string& name) {
  return name == "lsb-first" ? BitOrder::kLsbFirst : BitOrder::kMsbFirst;
}

void add_pattern_file_argument(CLI::App* command, std::string* path) {
  command->add_option("FILE", *path, "Pattern file ('-': standard input)")->required();
}

void add_bit_order_option(CLI::App* command, std::string* bit_order) {
  // CLI11 writes through this reference while parsing, so the string must outlive the parse.
  command->add_option("--bit-order", *bit_order, "Which bit of a byte comes first on the channel")
      ->check(CLI::IsMember(bit_order_names()));
}

int print_report(const std::string& report) {
  std::fputs(report.c_str(), stdout);
  return tools::finish_stdout();
}

int run_pattern_tool(int argc, char** argv) {
  CLI::App app{"Makes, inspects and converts bit-error patterns for the quillon simulator."};
  tools::set_up_app(app);
  const std::vector<tools::Command> commands{add_generate_command(app), add_info_command(app),
                                             add_fit_command(app), add_convert_command(app)};
  // The commands above must be on the app before this parse. A status here ends the run without a
  // command.
  if (const auto status = tools::parse_command_line(app, argc, argv)) return *status;
  return tools::run_chosen(commands);
}

}  // namespace quillon::pattern
