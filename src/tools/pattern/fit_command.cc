// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-pattern fit: a channel model estimated from a pattern, printed as
// the generate command that makes a like pattern.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/cli_app.h"
#include "tools/common/json_output.h"
#include "tools/pattern/info_report.h"
#include "tools/pattern/pattern_analysis.h"
#include "tools/pattern/pattern_commands.h"
#include "tools/pattern/pattern_file.h"
#include "tools/pattern/pattern_fit.h"

namespace quillon::pattern {

namespace {

// Adds the fit subcommand, which estimates a channel model from a pattern and prints it for reuse.
// run_fit checks the arguments, reads the file, puts its bits in msb-first order and calls
// fit_gilbert_elliott. The FitResult then goes to fit_script or fit_json, and both end with the
// command line built by generate_command. The flag fit.bursty decides throughout whether the
// Gilbert-Elliott parameters or just a bit error rate are reported.
const char* const kFitHelp =
    "Method: the method of moments on the autocovariance of the error bits. For the\n"
    "Gilbert-Elliott chain the covariance of bits d apart is A lambda^d with\n"
    "lambda = 1 - p - r. The fit measures the bit error rate and the covariance at\n"
    "lags from 1 bit up, each a quarter longer than the last, until it falls into\n"
    "the noise, fits a line through their logarithms for lambda and A and, with the\n"
    "good state's error rate assumed (--good-ber, default 0), solves for the bad\n"
    "state's error rate and the bad share, hence p, r, h and k. Without significant\n"
    "correlation between neighbouring bits it answers the uniform model. It counts\n"
    "the error bursts (split at gaps of about the correlation length): the estimates\n"
    "are off by about 1/sqrt(bursts), and with fewer than 30 bursts it warns. The\n"
    "result is printed as a shell script: comment lines with the estimates, then the\n"
    "generate command (with --json, one JSON object holding the same).";

// Below this many bursts the fit warns: its estimates are off by about
// 1/sqrt(bursts), 18% at 30.
constexpr std::uint64_t kFewBursts = 30;

// Words the warning from the 1/sqrt(bursts) rule, rounded to a whole percent: 9 bursts give 100 /
// 3, so 33%. No bursts at all gets its own sentence, since the rule would divide by zero.
std::string few_bursts_warning(const std::string& file, std::uint64_t bursts) {
  if (bursts == 0) return file + " holds no error burst: only its bit error rate is estimated";
  const double percent = std::round(100.0 / std::sqrt(static_cast<double>(bursts)));
  return file + " holds " + std::to_string(bursts) + (bursts == 1 ? " error burst" : " error bursts") +
         ", fewer than " +
         std::to_string(kFewBursts) + ": the estimates can be off by about " + format_number(percent) +
         "% or more";
}

struct FitArgs {
  std::string file;
  double good_ber = 0.0;
  std::string bit_order = "msb-first";
  std::string output_name = "fitted.pat";
  // The 0 is no size: run_fit looks at bytes_option to learn whether --bytes was given, and
  // otherwise uses the input's length.
  std::int64_t bytes = 0;
  // Kept as text until parse_seed reads it in run_fit, which can then refuse a bad seed with its
  // own message.
  std::string seed = std::to_string(kDefaultSeed);
  bool json = false;
  CLI::Option* bytes_option = nullptr;
};

// The generate command that makes a pattern like the fitted one.
std::string generate_command(const FitArgs& args, const FitResult& fit, std::uint64_t size,
                             std::uint64_t seed) {
  std::string command = tools::program_name() + " generate --model ";
  // The form of the command follows the fit: the raw chain parameters for a bursty pattern, a
  // plain --ber for one without significant correlation.
  if (fit.bursty) {
    const pattern_models::GilbertElliott& m = fit.model;
    command += "gilbert-elliott --p " + format_number(m.p) + " --r " + format_number(m.r) +
               " --h " + format_number(m.h) + " --k " + format_number(m.k);
  } else {
    command += "uniform --ber " + format_number(fit.ber);
  }
  // The file name is the one free text in the command, so it is quoted to stay a single argument
  // when the line is run by a shell.
  return command + " --bytes " + std::to_string(size) + " --seed " + std::to_string(seed) + " -o " +
         tools::shell_quote(args.output_name);
}

// Comment lines with the estimates, then the generate command.
std::string fit_script(const FitArgs& args, std::uint64_t length_bits, const FitResult& fit,
                       std::uint64_t size, std::uint64_t seed) {
  // Each line before the command starts with '#', so the whole output can be run as a shell
  // script.
  std::string out = "# fitted from " + args.file + ": " + std::to_string(length_bits) +
                    " bits, bit error rate " + format_number(fit.ber) + "\n";
  out += "# " + std::to_string(fit.bursts) + (fit.bursts == 1 ? " error burst" : " error bursts") +
         " (split at gaps of " +
         std::to_string(fit.burst_gap_bits) + " correct bits)\n";
  if (!fit.note.empty()) out += "# note: " + fit.note + "\n";
  if (fit.bursty) {
    const pattern_models::GilbertElliott& m = fit.model;
    out += "# method of moments on the bit autocovariance (lags 1 to " +
           std::to_string(fit.far_lag_bits) + " bits), good-ber assumed " +
           format_number(args.good_ber) + "\n";
    // This rate is computed from the fitted model, while the first line shows fit.ber, so the two
    // can be compared. h and k are probabilities of a correct bit, hence the subtractions: h = 0.6
    // is a bad-ber of 0.4.
    out += "# ber " + format_number(m.bit_error_rate()) + ", mean burst " +
           format_number(1.0 / m.r) + " bits, bad-ber " + format_number(1.0 - m.h) +
           ", good-ber " + format_number(1.0 - m.k) + ", bad share " +
           format_number(m.bad_share()) + "\n";
  }
  return out + generate_command(args, fit, size, seed) + "\n";
}

std::string fit_json(const FitArgs& args, std::uint64_t length_bits, const FitResult& fit,
                     std::uint64_t size, std::uint64_t seed) {
  tools::Json report = {{"file", args.file},
                        {"length_bits", length_bits},
                        {"bit_error_rate", fit.ber},
                        {"bursts", fit.bursts},
                        {"burst_gap_bits", fit.burst_gap_bits},
                        {"model", fit.bursty ? "gilbert-elliott" : "uniform"}};
  // These keys exist only for a bursty fit, so a reader of the JSON must look at "model" before
  // using them.
  if (fit.bursty) {
    const pattern_models::GilbertElliott& m = fit.model;
    report["p"] = m.p;
    report["r"] = m.r;
    report["h"] = m.h;
    report["k"] = m.k;
    report["mean_burst_bits"] = 1.0 / m.r;
    report["bad_ber"] = 1.0 - m.h;
    report["good_ber"] = 1.0 - m.k;
    report["bad_share"] = m.bad_share();
    report["lags_bits"] = {1, fit.far_lag_bits};  // the range of lags fitted
  }
  // The key is present in either case, with null standing for no note.
  report["note"] = fit.note.empty() ? tools::Json(nullptr) : tools::Json(fit.note);
  report["command"] = generate_command(args, fit, size, seed);
  return tools::json_line(report);
}

int run_fit(const FitArgs& args) {
  // The arguments are checked before the file is read, so a mistyped option fails without the cost
  // of loading a long pattern.
  if (!is_unit_interval(args.good_ber)) {
    return tools::fail("--good-ber must be between 0 and 1, not " + format_number(args.good_ber));
  }
  // The range applies only when --bytes was given, because the default of 0 would fail it.
  if (tools::given(args.bytes_option) &&
      (args.bytes < 1 || args.bytes > tools::kLongestPatternBytes)) {
    return tools::fail("--bytes must be between 1 and 2147483647");
  }
  std::string error;
  const std::optional<std::uint64_t> seed = parse_seed(args.seed, &error);
  if (!seed) return tools::fail(error);
  std::vector<unsigned char> bytes;
  if (!read_pattern_file(args.file, &bytes, &error)) return tools::fail(error);
  // fit_gilbert_elliott takes no bit order, so an lsb-first pattern is turned round here. A byte
  // 0x01, whose first channel bit is the erroneous one, becomes 0x80. Without this, neighbouring
  // channel bits would be read out of order and the correlation between them would come out wrong.
  if (parse_bit_order(args.bit_order) == BitOrder::kLsbFirst) reverse_bits_of_each_byte(&bytes);
  const FitResult fit = fit_gilbert_elliott(bytes.data(), bytes.size(), args.good_ber);
  // Only a warning: the report below is still printed, however few bursts there are.
  if (fit.bursts < kFewBursts) tools::warn(few_bursts_warning(args.file, fit.bursts));
  // Without --bytes the printed command asks for a pattern as long as the one that was read.
  const std::uint64_t size =
      tools::given(args.bytes_option) ? static_cast<std::uint64_t>(args.bytes) : bytes.size();
  return print_report(args.json ? fit_json(args, bytes.size() * 8, fit, size, *seed)
                                : fit_script(args, bytes.size() * 8, fit, size, *seed));
}

}  // namespace

tools::Command add_fit_command(CLI::App& app) {
  // Shared with the callback below, because the options hold references to these fields and are
  // filled in only when the command line is parsed.
  auto args = std::make_shared<FitArgs>();
  CLI::App* fit = app.add_subcommand("fit", "Estimate Gilbert-Elliott parameters from a pattern");
  fit->footer(kFitHelp);
  add_pattern_file_argument(fit, &args->file);
  fit->add_option("--good-ber", args->good_ber, "Bit error rate assumed for the good state (default 0)");
  add_bit_order_option(fit, &args->bit_order);
  fit->add_option("--output-name", args->output_name, "File name in the printed command (default fitted.pat)");
  // The option itself is kept, as the value alone cannot tell an explicit --bytes 0, which is
  // refused, from no --bytes.
  args->bytes_option =
      fit->add_option("--bytes", args->bytes, "Size in the printed command (default: the input's)");
  fit->add_option("--seed", args->seed, "Seed in the printed command (default 1)")->type_name("UINT");
  fit->add_flag("--json", args->json, "Print the estimates and the command as one JSON object");
  return {fit, [args] { return run_fit(*args); }};
}

}  // namespace quillon::pattern
